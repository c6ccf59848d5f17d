// The colour swatch of the property dialogs (rich-text editor, frame dialog, effect dialog): a
// box filled with one colour; a click chooses another in the colour dialog's pick mode.
#pragma once

#include <QFrame>

#include <cstdint>
#include <functional>
#include <string>

class TColorSwatchBox : public QFrame {
  public:
    explicit TColorSwatchBox(const std::string& caption, QWidget* parent = nullptr);
    uint32_t Color() const { return Colour; }   // 0x00RRGGBB
    void SetColor(uint32_t colour);             // shown; Changed is not called
    // Called after the user chose a new colour.
    std::function<void(uint32_t)> Changed;
    // Opens the colour dialog on the swatch's colour; true when OK chose a colour (then shown
    // and passed to Changed, also when it is the same colour).
    bool Choose();

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

  private:
    std::string Caption;
    uint32_t Colour = 0;
};

class QComboBox;

// The nine-item colour list of the property dialogs: items 0-7 the pure colours (red with bit 0
// of the item, green with bit 1, blue with bit 2), item 8 "設定" (another colour, chosen in the
// colour dialog), which shows the list's current colour when closed.
void FillColorList(QComboBox* list);
uint32_t ColorListSwatch(int item);
// The item of a colour: 0-7 for the pure colours, 8 for any other.
int ColorListIndex(uint32_t colour);
// Selects the colour's item without a change signal; item 8 shows the colour.
void ShowColorListColour(QComboBox* list, uint32_t colour);
