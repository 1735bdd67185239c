/*
 * Builds the modal ASCII table dialog: the chart picture in a scroll area, with a Close button
 * that accepts the dialog.
 */
#include "tapwire/ui/ascii_table.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "tapwire/ui/resources.h"
#include "tapwire/ui/theme.h"

namespace tapwire::ui {

AsciiTable::AsciiTable(QWidget *parent) : QDialog(parent) {
    setWindowTitle("ASCII table");
    setModal(true);

    auto *chart = new QLabel;
    chart->setObjectName("chart");
    chart->setPixmap(asciiChart());
    // A small screen scrolls the chart instead of cutting it.
    auto *scroll = new QScrollArea;
    scroll->setWidget(chart);
    scroll->setAlignment(Qt::AlignCenter);
    // The minimum size fits the picture plus 4 pixels but never exceeds 960 by 600, so a 1200 by
    // 500 chart gives a 960 by 504 minimum and scrolls sideways.
    scroll->setMinimumSize(std::min(chart->pixmap().width() + 4, 960), std::min(chart->pixmap().height() + 4, 600));

    auto *close = new QPushButton(
        tintedIcon(style()->standardIcon(QStyle::SP_DialogCloseButton), palette().color(QPalette::ButtonText)), "Close");
    close->setObjectName("close");
    // As the default button, Close is what Return presses.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(scroll);
    layout->addLayout(buttons);
}

}  // namespace tapwire::ui
