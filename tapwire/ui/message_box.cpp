#include "tapwire/ui/message_box.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include "tapwire/ui/text_1252.h"

namespace tapwire::ui {

rt::Answer showMessageBox(const rt::Message &message) {
    QMessageBox box;
    box.setWindowTitle(ui::fromCp1252(message.caption));
    box.setText(ui::fromCp1252(message.text));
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
        case rt::Buttons::SaveDiscardCancel:
            box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
            // Enter keeps the window: a reading typed into the box with an Enter suffix must not
            // decide for the user.
            box.setDefaultButton(QMessageBox::Cancel);
            break;
    }
    switch (box.exec()) {
        case QMessageBox::Ok: return rt::Answer::Ok;
        case QMessageBox::Cancel: return rt::Answer::Cancel;
        case QMessageBox::Yes: return rt::Answer::Yes;
        case QMessageBox::No: return rt::Answer::No;
        case QMessageBox::Retry: return rt::Answer::Retry;
        case QMessageBox::Save: return rt::Answer::Save;
        case QMessageBox::Discard: return rt::Answer::Discard;
        // Ended without a button (the program's end closes the box): nobody chose.
        default: return rt::unattendedAnswer(message.buttons);
    }
}

MessageBoxHook::MessageBoxHook(Box box) : box_(std::move(box)) {
    previous_ = rt::setMessageHook([this](const rt::Message &m) { return show(m); });
}

MessageBoxHook::~MessageBoxHook() { rt::setMessageHook(std::move(previous_)); }

void MessageBoxHook::setNoticeForOtherThreads(std::function<void(const rt::Message &)> notice) {
    notice_ = std::move(notice);
}

rt::Answer MessageBoxHook::show(const rt::Message &message) {
    if (QThread::currentThread() == windowThread_.thread()) return box_(message);
    // Widgets live on the window's thread only, and this thread must not wait for it: the message
    // goes there by a queued call (dropped with this object, should it go first).
    QMetaObject::invokeMethod(
        &windowThread_,
        [this, message] {
            if (notice_)
                notice_(message);
            else
                box_(message);
        },
        Qt::QueuedConnection);
    return rt::unattendedAnswer(message.buttons);
}

}  // namespace tapwire::ui
