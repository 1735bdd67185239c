#include "tapwire/ui/message_box.h"

#include <QMessageBox>

#include "tapwire/ui/text_1252.h"

namespace tapwire::ui {

rt::Answer showMessageBox(const rt::Message &message) {
    QMessageBox box;
    box.setWindowTitle(fromCp1252(message.caption));
    box.setText(fromCp1252(message.text));
    switch (message.icon) {
        case rt::Icon::None: box.setIcon(QMessageBox::NoIcon); break;
        case rt::Icon::Information: box.setIcon(QMessageBox::Information); break;
        case rt::Icon::Warning: box.setIcon(QMessageBox::Warning); break;
        case rt::Icon::Error: box.setIcon(QMessageBox::Critical); break;
        case rt::Icon::Question: box.setIcon(QMessageBox::Question); break;
    }
    switch (message.buttons) {
        case rt::Buttons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
        case rt::Buttons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
        case rt::Buttons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        case rt::Buttons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        case rt::Buttons::RetryCancel: box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel); break;
    }
    switch (box.exec()) {
        case QMessageBox::Cancel: return rt::Answer::Cancel;
        case QMessageBox::Yes: return rt::Answer::Yes;
        case QMessageBox::No: return rt::Answer::No;
        case QMessageBox::Retry: return rt::Answer::Retry;
        default: return rt::Answer::Ok;
    }
}

}  // namespace tapwire::ui

namespace tapwire::ui {

MessageBoxHook::MessageBoxHook(Box box) : box_(std::move(box)) {
    previous_ = rt::setMessageHook([this](const rt::Message &m) { return box_(m); });
}

MessageBoxHook::~MessageBoxHook() { rt::setMessageHook(std::move(previous_)); }

}  // namespace tapwire::ui
