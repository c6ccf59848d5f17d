// Loading link libraries safely: a library named by a document is looked for only in the
// user's trusted folder, and loaded only after the user agreed to that file (path and content
// hash) once; the agreement is kept in the program's settings.
#pragma once

#include <string>

#include "parts/connection/LinkProtocol.h"

// The trusted folder: "<user data folder>/接続ライブラリ" (absolute); "" when the user data
// folder is not known.
std::string LinkTrustedFolder();
// The file a document's library name stands for: the last component of the name (either path
// separator) inside the trusted folder. A Windows name "x.dll" that is not there stands for
// "x.so". "" when the name has no usable component or there is no trusted folder.
std::string LinkLibraryPath(const std::string& libraryName);

// Why a library was not loaded.
enum TLinkLoadResult {
    llLoaded = 0,
    llNoName,       // the document names no library
    llNotTrusted,   // missing from the trusted folder, or not a safe file there
    llRefused,      // the user did not agree to load it
    llLoadFailed,   // the loader refused it
    llNoEntry,      // it has no CommToZ_IF
};

// A loaded link library. Unloads on destruction unless Keep was called.
class TLinkLibrary {
  public:
    TLinkLibrary() = default;
    ~TLinkLibrary();
    TLinkLibrary(const TLinkLibrary&) = delete;
    TLinkLibrary& operator=(const TLinkLibrary&) = delete;

    // Loads the library a document names (see above). The consent is asked through the helper
    // module's Yes/No box on the first load of a path and content.
    TLinkLoadResult Load(const std::string& libraryName);
    void Unload();
    // The library stays in memory for the rest of the process (a thread may still run its code).
    void Keep();

    bool Loaded() const { return Handle != nullptr; }
    void* NativeHandle() const { return Handle; }
    TLinkEntry EntryPoint() const { return Entry; }
    const std::string& Path() const { return FilePath; }
    // What the loader or the checks said about the last failed load.
    const std::string& Detail() const { return LoadDetail; }
    // Sends one command block to the library (no-op when nothing is loaded).
    void Send(TLinkCommandBlock& block) const;

  private:
    void* Handle = nullptr;
    TLinkEntry Entry = nullptr;
    std::string FilePath;
    std::string LoadDetail;
};

// The consent record of a library file: whether the user agreed to this path with this content
// hash (SHA-256, lower-case hex), and storing the agreement.
bool LinkConsentGiven(const std::string& path, const std::string& hash);
void StoreLinkConsent(const std::string& path, const std::string& hash);
