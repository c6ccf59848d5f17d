#!/usr/bin/env bash
# Writes the files of this folder again with the programs that made them: LibreOffice (Writer
# and Draw), pandoc and Inkscape, from the sources beside them. The tests read the files kept
# here; this script is run by hand when a fixture is to change (apt-get install
# libreoffice-writer-nogui libreoffice-draw-nogui pandoc inkscape).
set -euo pipefail
cd "$(dirname "$0")"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home"
# Inkscape keeps text as text only when told so in its preferences.
mkdir -p "$home/.config/inkscape"
cat >"$home/.config/inkscape/preferences.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<inkscape version="1"><group id="extensions" org.inkscape.output.emf.textToPath="false" org.inkscape.output.wmf.textToPath="false" /></inkscape>
XML
soffice --headless --infilter="HTML (StarWriter)" --convert-to rtf --outdir "$home" lists.html >/dev/null
mv "$home/lists.rtf" libreoffice_lists.rtf
soffice --headless --convert-to wmf --outdir "$home" text.svg >/dev/null
soffice --headless --convert-to emf --outdir "$home" text.svg >/dev/null
mv "$home/text.wmf" libreoffice_text.wmf
mv "$home/text.emf" libreoffice_text.emf
pandoc -s table.md -t rtf -o pandoc_table.rtf
inkscape dashes.svg --export-type=emf --export-filename=inkscape_dashes.emf 2>/dev/null
