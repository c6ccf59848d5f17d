// The program's windows as drop targets: what a drag offers (links, files, pictures, the
// program's own parts), the effect shown while it hovers, and the road from a drop to command 10.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>

#include <functional>
#include <string>
#include <vector>

class QMimeData;
class QWidget;
class TMainForRunF;
class TObj;

// Formats a drag is asked for.
extern const char* const kUrlMime;        // a link with its title ("URL\nTitle", UTF-16)
extern const char* const kUriListMime;    // file and link addresses, one a line
extern const char* const kDescriptorMime; // the file name a dragged item promises
// The program's own drags of a part out of one of its windows. The data is the instance id, a one-time token and the drag kind
// ("id:token:kind", shell/InstanceTransfer.h); the part itself stays in DragOutObj, and another
// instance fetches it over the instances' channel with the token.
extern const char* const kPartDragMime;
constexpr int kDragKindPart = 1;
constexpr int kDragKindVariable = 5;   // a variable of the part information window
constexpr int kDragKindConnectors = 6; // the board's connector editing (no drag: a direct call)
// The kind of this instance's own drag (kPartDragMime naming this instance), or 0 when the drag
// is another program's or another instance's.
int OwnDragKind(const QMimeData* data);

// A variable dragged out of the part information window's variable list travels, besides the
// program's own drag data (kind kDragKindVariable), as two UTF-8 lines: the path of the part that
// owns it (TObj::GetPathName) and the variable's name.
inline constexpr const char* kVariableDragMime = "application/x-pictavo-variable";
QByteArray VariableDragPayload(TObj* owner, const std::string& name);
// The owner (a part of the document under root) and name a drag's data names; false when the
// data holds no variable or its part is not in that document.
bool ParseDroppedVariable(const QMimeData* data, TObj* root, TObj*& owner, std::string& name);

// The drop effect a hovering drag gets: a link when the data offers a link, else a copy.
Qt::DropAction DropEffectFor(const QMimeData* data);
// Whether the data offers a format. Links count for kUrlMime when a URL list names anything but
// local files; files count for kUriListMime only when it names local files.
bool HasFormat(const QMimeData* data, const char* format);
// The text of a format: the link (first line of a link record, or the first non-file address),
// the promised file name, or plain text. Empty when the format is not offered.
std::string GetText(const QMimeData* data, const char* format);
// The offered picture (null image when none).
QImage GetBitmap(const QMimeData* data);
// The local files a drag names (empty for links).
std::vector<std::string> DroppedLocalFiles(const QMimeData* data);

// A launcher part named name (no parent) that holds a link ("*address") as its target; nothing
// is fetched or opened. Null when the launcher kind is missing.
TObj* MakeLinkPart(const std::string& name, const std::string& entry);

// What an object edit window tells the drop road: its part and how its client pixels map into
// the part's frame.
struct TDropWindowInfo {
    TObj* Part = nullptr;
    double OffsetX = 0.0, OffsetY = 0.0; // the window's view offset
    int Zoom = 1;                        // integer zoom
    double ScaleX = 1.0, ScaleY = 1.0;
};
// True when window is one of the main window's object edit windows; info receives its part and
// view.
bool DescribeObjWindow(QWidget* window, TDropWindowInfo& info);
// The first active object edit window, or null.
QWidget* FirstActiveObjWindow();

// The drop target of a window: hovering, leaving and dropping. Installed on the main window it
// takes links, pictures, files and the program's own drags; on an object edit window it takes
// dropped files only. Refuses everything while the form refuses drops.
class TDropTarget : public QObject {
    Q_OBJECT
  public:
    TDropTarget(TMainForRunF& form, QWidget* window);
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    bool IsMain() const;
    TMainForRunF& Form;
    QWidget* Window;
};

// A variable of owner dragged out of the part information window over window, the main form
// (null) or one of its object edit windows: taken where the drop targets owner or its parent.
// The drop (client point x, y) opens the value-part chooser for a part at that point.
bool VariableDragOverWindow(TMainForRunF& form, TObj* owner, QWidget* window);
void VariableDropOnWindow(TMainForRunF& form, TObj* owner, const std::string& name, int x, int y, QWidget* window);

// Installs a drop target on window (the main form when null).
TDropTarget* InstallDropTarget(TMainForRunF& form, QWidget* window);
// True while the form takes no drops: the document forbids them (NoFileDrops, or NotEdit in its
// run-window word) or the window is disabled.
bool DropsRefused(TMainForRunF& form, QWidget* window);
