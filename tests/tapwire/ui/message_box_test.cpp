// The box Tapwire installs shows every message: its core's and the library's (the library keeps its
// own copy of the runtime), sent from the window's thread or from another one, and always on the
// window's thread.
#include "tapwire/ui/message_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QThread>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "qel/serial.h"
#include "tests/tapwire/ui/ui_test_support.h"

namespace {

using tapwire::ui::MessageBoxHook;

struct Shown {
    rt::Message message;
    QThread *thread;
};

// Runs `send` on a thread of its own while the window's thread keeps its event loop going.
bool sendFromAnotherThread(const std::function<void()> &send) {
    std::atomic<bool> done = false;
    std::thread sender([&] {
        send();
        done = true;
    });
    const bool finished = tapwire::test::waitUntil([&] { return done.load(); });
    sender.join();
    return finished;
}

TEST(MessageBoxHook, CoreAndLibraryMessagesReachTheBoxOnTheWindowsThread) {
    struct Row {
        const char *name;
        bool library;
        bool otherThread;
    };
    const Row rows[] = {
        {"core", false, false},
        {"library", true, false},
        {"core from another thread", false, true},
        {"library from another thread", true, true},
    };
    const rt::Message fromCore{"Keep the changes?", "Settings", rt::Icon::Question, rt::Buttons::YesNo};
    const rt::Message fromLibrary{"Port not open", "COM3 errors", rt::Icon::Warning, rt::Buttons::Ok};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<Shown> shown;
        rt::Answer answer = rt::Answer::Ok;
        const std::function<void()> send = [&] {
            if (r.library) {
                DEBUGDISPLAYCOMMERRORS(2, 0);  // COM3 is not open
            } else {
                answer = rt::showMessage(fromCore);
            }
        };
        {
            MessageBoxHook hook([&](const rt::Message &m) {
                shown.push_back({m, QThread::currentThread()});
                return rt::Answer::Yes;
            });
            if (r.otherThread) {
                ASSERT_TRUE(sendFromAnotherThread(send));
            } else {
                send();
            }
        }
        const rt::Message &expected = r.library ? fromLibrary : fromCore;
        EXPECT_EQ(shown.size(), 1u);
        if (shown.empty()) continue;
        EXPECT_EQ(shown[0].message.text, expected.text);
        EXPECT_EQ(shown[0].message.caption, expected.caption);
        EXPECT_EQ(shown[0].message.icon, expected.icon);
        EXPECT_EQ(shown[0].message.buttons, expected.buttons);
        EXPECT_EQ(shown[0].thread, QCoreApplication::instance()->thread());
        if (!r.library) {
            EXPECT_EQ(answer, rt::Answer::Yes);
        }
    }
}

// The question before closing with unsaved settings: Save, Discard and Cancel, answered with the
// button clicked. Enter, which a reading typed into the box may bring, keeps the window (Cancel).
TEST(MessageBox, SaveDiscardCancelAnswersTheButtonChosen) {
    struct Row {
        const char *name;
        QMessageBox::StandardButton click;  // NoButton: Enter is pressed
        rt::Answer answer;
    };
    const Row rows[] = {
        {"Save", QMessageBox::Save, rt::Answer::Save},
        {"Discard", QMessageBox::Discard, rt::Answer::Discard},
        {"Cancel", QMessageBox::Cancel, rt::Answer::Cancel},
        {"Enter", QMessageBox::NoButton, rt::Answer::Cancel},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        QMessageBox::StandardButtons shown;
        QTimer chooser;
        chooser.setInterval(5);
        QObject::connect(&chooser, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) return;
            chooser.stop();
            shown = box->standardButtons();
            if (r.click == QMessageBox::NoButton)
                QTest::keyClick(box, Qt::Key_Return);
            else
                box->button(r.click)->click();
        });
        chooser.start();
        const rt::Answer answer = tapwire::ui::showMessageBox(
            {"Save changes?", "Tapwire", rt::Icon::Question, rt::Buttons::SaveDiscardCancel});
        EXPECT_EQ(shown, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        EXPECT_EQ(static_cast<int>(answer), static_cast<int>(r.answer));
    }
}

}  // namespace
