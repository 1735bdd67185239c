// The box Tapwire installs shows every message: its core's and the library's (called through its C
// interface), sent from the window's thread or from another one, and always on the window's
// thread; a thread other than the window's never waits for it.
#include "tapwire/ui/message_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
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
                // Shown once the window's thread gets to it, not while the sender waited.
                EXPECT_TRUE(tapwire::test::waitUntil([&] { return !shown.empty(); }));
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
            // From another thread nobody's answer is waited for: the one of a message nobody saw.
            EXPECT_EQ(answer, r.otherThread ? rt::Answer::No : rt::Answer::Yes);
        }
    }
}

// The reading thread raising a message while the window's thread is busy (joining that very
// thread as the program ends): the message call returns without the window's thread running its
// loop, and the message is noted there afterwards.
TEST(MessageBoxHook, AnotherThreadNeverWaitsForTheWindowsThread) {
    std::vector<std::string> noted;
    int boxes = 0;
    MessageBoxHook hook([&](const rt::Message &) {
        ++boxes;
        return rt::Answer::Yes;
    });
    hook.setNoticeForOtherThreads([&](const rt::Message &m) { noted.push_back(m.caption + ": " + m.text); });
    std::future<rt::Answer> answer = std::async(std::launch::async, [] {
        return rt::showMessage({"Cannot write the debug file", "COM1", rt::Icon::Warning, rt::Buttons::Ok});
    });
    // No event is processed while the sender runs: a sender that waited for this thread would not
    // finish, whatever the bound.
    const bool returned = answer.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!returned) tapwire::test::waitUntil([&] { return false; }, std::chrono::seconds(1));  // let it go
    ASSERT_TRUE(returned);
    EXPECT_EQ(answer.get(), rt::Answer::Ok);
    EXPECT_TRUE(noted.empty());
    EXPECT_TRUE(tapwire::test::waitUntil([&] { return !noted.empty(); }));
    EXPECT_EQ(noted, std::vector<std::string>{"COM1: Cannot write the debug file"});
    EXPECT_EQ(boxes, 0);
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
