// The "ASCII table" window: the chart of the codes 0 to 127 (made at build time from
// scripts/make_ascii_png.py), for looking up the codes of terminators, prefixes and suffixes.
// Modal; "Close" returns to the main window.
#pragma once

#include <QDialog>

namespace tapwire::ui {

class AsciiTable : public QDialog {
    Q_OBJECT
public:
    explicit AsciiTable(QWidget *parent = nullptr);
};

}  // namespace tapwire::ui
