// Every export that takes a file, folder or program name by value, called with a name that holds a
// zero byte ("<existing thing>\0/x"): each gives its documented failure result, shows nothing
// beyond its failure message, and leaves the tree it was pointed at as it was (nothing created,
// changed, deleted or started). Without the rule the system reads such a name up to the zero and
// acts on the existing thing before it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "qel/desktop.h"
#include "qel/files.h"
#include "qel/media.h"
#include "qel_util/files/file_system.h"
#include "tests/support/message_recorder.h"

namespace fs = std::filesystem;

namespace {

const std::string kRecorder = QEL_RECORD_ARGS_EXE;

int32_t len(const std::string &s) { return static_cast<int32_t>(s.size()); }

// The name as given, then a zero and more of a path.
std::string zeroInside(const fs::path &p) { return p.string() + std::string("\0/x", 3); }

void setVariable(const char *name, const std::string &value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

// Everything under a folder: its kind, size and modification time, by path.
using Snapshot = std::map<std::string, std::tuple<bool, uintmax_t, fs::file_time_type>>;
Snapshot snapshot(const fs::path &root) {
    Snapshot out;
    for (const auto &e : fs::recursive_directory_iterator(root)) {
        const bool folder = e.is_directory();
        out[e.path().string()] = {folder, folder ? 0 : e.file_size(), e.last_write_time()};
    }
    return out;
}

struct Row {
    const char *name;
    std::function<std::string()> call;  // the export's result as text
    std::string expected;
    std::vector<std::string> messages;  // the messages it shows, in order
};

class PathArguments : public ::testing::Test {
protected:
    void SetUp() override {
        // Below the current folder, so that the path relative to it has something to answer.
        root_ = fs::absolute("qel_path_arguments_" + std::to_string(std::random_device()()));
        // Where a started program would record its run, and where the desktop and the registry
        // stand-in would be looked for or written: all inside the watched tree.
        setVariable("QEL_RECORD_FILE", (root_ / "record.txt").string());
        for (const char *variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS"})
            setVariable(variable, (root_ / "xdg").string());
    }
    // The tree each row is pointed at, made again for each.
    void makeTree() {
        fs::remove_all(root_);
        fs::create_directories(root_ / "folder");
        std::ofstream(root_ / "folder" / "file.txt") << "data";
        std::ofstream(root_ / "picture.jpg") << "not really";
        std::ofstream(root_ / "sound.wav") << "not really";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path root_;
};

TEST_F(PathArguments, ANameHoldingAZeroByteIsRefusedAndTouchesNothing) {
    const fs::path folder = root_ / "folder", file = folder / "file.txt";
    const std::string number = std::to_string(qel::fsys::invalidNameError());
    const std::string notFound = "The specified file was not found.";
    // A host's output buffers, to see whether they were written.
    char out1[256], out2[256], out3[256];
    const auto reset = [&] {
        for (char *b : {out1, out2, out3}) std::snprintf(b, 256, "unchanged");
    };
    const auto text = [](auto value) { return std::to_string(value); };
    const std::string commandLine = "\"" + kRecorder + "\" " + zeroInside(root_ / "argument");
    // Font names are looked for below the current folder; the failure message names the file.
    const std::string fontName = std::string("file.ttf\0/x", 11);
    const std::string fontFile = (fs::current_path() / "FONT").string() + std::string(1, fs::path::preferred_separator) + fontName;

    const Row rows[] = {
        {"QEL_COPIE source",
         [&] {
             const std::string from = zeroInside(file), to = (root_ / "copy.txt").string();
             return text(QEL_COPIE(from.data(), len(from), to.data(), len(to)));
         },
         "0", {}},
        {"QEL_COPIE destination",
         [&] {
             const std::string from = file.string(), to = zeroInside(root_ / "copy.txt");
             return text(QEL_COPIE(from.data(), len(from), to.data(), len(to)));
         },
         "0", {}},
        {"QEL_CREATEDIRECTORYTREE",
         [&] {
             const std::string path = zeroInside(root_ / "made");
             return text(QEL_CREATEDIRECTORYTREE(path.data(), len(path)));
         },
         "0", {}},
        {"QEL_SUPPRIMER_REPERTOIRE",
         [&] {
             const std::string path = zeroInside(folder);
             return text(QEL_SUPPRIMER_REPERTOIRE(path.data(), len(path)));
         },
         std::to_string(QEL_DELETE_INVALID_NAME), {}},
        {"QEL_ENVOIECORBEILLE",
         [&] {
             const std::string path = zeroInside(folder);
             return text(QEL_ENVOIECORBEILLE(path.data(), len(path), 1, 0));
         },
         std::to_string(QEL_TRASH_FAILED), {}},
        {"QEL_EXTRACT_DIRECTORY_FILE",
         [&] {
             const std::string path = zeroInside(folder);
             QEL_EXTRACT_DIRECTORY_FILE(path.data(), len(path), out1, 256, out2, 256);
             return std::string(out1) + "|" + out2;
         },
         "unchanged|unchanged", {}},
        {"QEL_TRONQUE_REPERTOIRE",
         [&] {
             const std::string path = zeroInside(folder);
             std::string result(path.size() + 8, '?');
             const int32_t n = QEL_TRONQUE_REPERTOIRE(path.data(), len(path), result.data(), len(result));
             return result.substr(0, static_cast<size_t>(n));
         },
         zeroInside(folder), {}},
        {"QEL_GETDISKFREESPACE",
         [&] {
             const std::string path = zeroInside(folder), quantity = "TOTALNUMBEROFBYTES";
             return text(QEL_GETDISKFREESPACE(path.data(), len(path), quantity.data(), len(quantity)));
         },
         "0", {"GetDiskFreeSpaceEx Failed " + number}},
        {"QEL_PLAY",
         [&] {
             const std::string path = zeroInside(root_ / "sound.wav");
             QEL_PLAY(path.data(), len(path), 0);
             return std::string();
         },
         "", {}},
        {"QEL_ESTUNEIMAGE",
         [&] {
             const std::string name = std::string("photo\0/x.jpg", 12);
             return text(QEL_ESTUNEIMAGE(name.data(), len(name)));
         },
         "0", {}},
        {"QEL_ESTUNVIDEO",
         [&] {
             const std::string name = std::string("film\0/x.avi", 11);
             return text(QEL_ESTUNVIDEO(name.data(), len(name)));
         },
         "0", {}},
        {"QEL_EXISTE_PHOTOVIDEO",
         [&] {
             const std::string name = zeroInside(root_ / "picture.jpg") + ".jpg";
             return text(QEL_EXISTE_PHOTOVIDEO(name.data(), len(name), 1));
         },
         std::to_string(QEL_MEDIA_MISSING), {}},
        {"QEL_EXECUTE_PLAY_SOUND_SHARE",
         [&] {
             const std::string name = zeroInside(root_ / "sound.wav");
             return text(QEL_EXECUTE_PLAY_SOUND_SHARE(0, name.data(), len(name)));
         },
         "0", {}},
        {"QEL_RUN program",
         [&] {
             const std::string program = zeroInside(kRecorder), parameters = (root_ / "argument").string();
             return text(QEL_RUN(program.data(), len(program), parameters.data(), len(parameters), 1, 0));
         },
         std::to_string(QEL_LAUNCH_FILE_NOT_FOUND), {}},
        {"QEL_RUN parameters",
         [&] {
             const std::string parameters = zeroInside(root_ / "argument");
             return text(QEL_RUN(kRecorder.data(), len(kRecorder), parameters.data(), len(parameters), 1, 0));
         },
         std::to_string(QEL_LAUNCH_FILE_NOT_FOUND), {}},
        {"QEL_OPEN_WITH",
         [&] {
             const std::string path = zeroInside(file);
             QEL_OPEN_WITH(path.data(), len(path), 2, 1);
             return std::string();
         },
         "", {notFound}},
        {"QEL_EXECUTE_PGM_SHARE command line",
         [&] {
             char result[8] = "x";
             QEL_EXECUTE_PGM_SHARE(commandLine.data(), len(commandLine), 0, 2, result, 8);
             return std::string(result);
         },
         "", {notFound + "\n" + commandLine}},
        {"QEL_EXECUTE_PGM_SHARE file",
         [&] {
             const std::string path = zeroInside(file);
             char result[8] = "x";
             QEL_EXECUTE_PGM_SHARE(path.data(), len(path), 1, 2, result, 8);
             return std::string(result);
         },
         "", {notFound}},
        {"QEL_REGISTER_COMOBJECT source",
         [&] {
             const std::string from = zeroInside(file), to = (root_ / "installed.bin").string(), key = "QelPathTest";
             return text(QEL_REGISTER_COMOBJECT(from.data(), len(from), to.data(), len(to), key.data(), len(key), out1,
                                                256, out2, 256, nullptr, 0, out3, 256)) +
                    " " + out1 + " " + out2 + " " + out3;
         },
         std::to_string(QEL_COMPONENT_INVALID_NAME) + " unchanged unchanged unchanged", {}},
        {"QEL_REGISTER_COMOBJECT installed",
         [&] {
             const std::string from = file.string(), to = zeroInside(root_ / "installed.bin"), key = "QelPathTest";
             return text(QEL_REGISTER_COMOBJECT(from.data(), len(from), to.data(), len(to), key.data(), len(key), out1,
                                                256, out2, 256, nullptr, 0, out3, 256)) +
                    " " + out1 + " " + out2 + " " + out3;
         },
         std::to_string(QEL_COMPONENT_INVALID_NAME) + " unchanged unchanged unchanged", {}},
        {"QEL_LOADFONT", [&] { return text(QEL_LOADFONT(fontName.data(), len(fontName))); },
         "0", {"Font \"" + fontFile + "\" couldn't be load!"}},
        {"QEL_UNLOADFONT", [&] { return text(QEL_UNLOADFONT(fontName.data(), len(fontName))); },
         "0", {"Font \"" + fontFile + "\" couldn't be unload!"}},
    };
    for (const Row &row : rows) {
        reset();
        makeTree();
        const Snapshot before = snapshot(root_);
        // A question is answered No: a trash asked about is never touched, whatever the code does.
        rt::test::MessageRecorder messages(rt::Answer::No);
        EXPECT_EQ(row.call(), row.expected) << row.name;
        std::vector<std::string> shown;
        for (const rt::Message &m : messages.messages) shown.push_back(m.text);
        EXPECT_EQ(shown, row.messages) << row.name;
        EXPECT_EQ(snapshot(root_), before) << row.name;
    }
}

}  // namespace
