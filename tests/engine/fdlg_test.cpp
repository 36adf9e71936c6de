// The file-open dialog's state in a temporary folder: the keys, the actions and the callback, and
// the confinement of the folder and of the chosen name.
#include "engine/dialogs/fdlg.h"

#include "engine/values/co.h"
#include "engine/view/vm.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Drives the dialog as a page would, through string variables: read and write put
// "CV_FileOpenDlg." before a key, and writing "action" runs a command. The effects are checked in
// "fileList", in the request fields of the ViewState, on disk and in s_calls, which record fills.
// The fixture builds a small folder under the temporary directory and makes it the storage path,
// which is the boundary the dialog must not leave. It also resets the dialog state and s_calls, so
// no test depends on the one before it.
std::vector<std::string> s_calls; // the callback's paths, "(null)" for none

void record(void*, const char* path)
{
    // A std::string must not be built from a null pointer, so a null path is stored as a text the
    // tests can compare.
    s_calls.push_back(path ? path : "(null)");
}

class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CFG_setDefaults();
        MU_testDropArenas();
        MU_clearHeap2();
        ERR_testReset();
        CO_resetAll(); // forgets the dialog state
        // The process id keeps two test runs at the same time from sharing a folder.
        dir_ = fs::temp_directory_path() / ("corvane_fdlg_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "sub");
        for (const char* name : {"a.csv", "B.CSV", "c.txt"})
            std::ofstream(dir_ / name) << "x";
        // A sibling whose name begins with the whole text of dir_: a check that only compared
        // string prefixes would take it for a folder inside.
        outside_ = dir_.string() + "_outside";
        fs::create_directories(outside_);
        std::ofstream(fs::path(outside_) / "x.csv") << "keep";
        // The storage path ends in '/', and "path" reads back with that slash after creation and
        // after a refused folder.
        std::snprintf(g_cfg.storage_path, sizeof g_cfg.storage_path, "%s/", dir_.string().c_str());
        s_calls.clear();
        ViewState* v = VM_view();
        v->dialogRequest = 0;
        v->dialogKind = 0;
        v->dialogName[0] = '\0';
    }
    void TearDown() override
    {
        DLG_forgetFileDialog();
        fs::remove_all(dir_);
        fs::remove_all(outside_);
        ViewState* v = VM_view();
        v->dialogRequest = 0;
        v->dialogKind = 0;
        v->dialogName[0] = '\0';
        CFG_setDefaults();
        MU_testDropArenas();
    }
    static std::string read(const char* key)
    {
        char buffer[256];
        std::string name = std::string("CV_FileOpenDlg.") + key;
        EXPECT_EQ(1, DLG_readFileDialogVar(name.c_str(), buffer)) << key;
        return buffer;
    }
    static void write(const char* key, const std::string& value)
    {
        std::string name = std::string("CV_FileOpenDlg.") + key;
        EXPECT_EQ(1, DLG_writeFileDialogVar(name.c_str(), value.c_str())) << key;
    }
    fs::path dir_;
    std::string outside_;
};

TEST_F(FileDialogTest, KeysAfterCreation)
{
    EXPECT_EQ(dir_.string() + "/", read("path"));
    EXPECT_EQ("*.*", read("filter"));
    EXPECT_EQ("1", read("scrollerType"));
    EXPECT_EQ("", read("action"));
    EXPECT_EQ("", read("fileList"));
    char buffer[256];
    EXPECT_EQ(0, DLG_readFileDialogVar("CV_FileOpenDlg.other", buffer));
    EXPECT_EQ(0, DLG_writeFileDialogVar("CV_FileOpenDlg.other", "1"));
    write("x", "40");
    write("y", "-3");
    int16_t x = 0, y = 0;
    EXPECT_EQ(1, DLG_fileDialogPosition(&x, &y));
    EXPECT_EQ(40, x);
    EXPECT_EQ(-3, y);
    EXPECT_STREQ("40", DLG_getFileDialogVar("CV_FileOpenDlg.x"));
    // 60 characters go in and 49 come out: a long value is shortened, not rejected, and the write
    // still returns 1.
    write("selectedFile", std::string(60, 'n'));
    EXPECT_EQ(std::string(49, 'n'), read("selectedFile")) << "cut to 49";
    write("filter", std::string(40, '*'));
    EXPECT_EQ(std::string(31, '*'), read("filter"));
    // The write is accepted with 1 but changes nothing; the list comes only from the folder.
    write("fileList", "ignored");
    EXPECT_EQ("", read("fileList"));
    DLG_forgetFileDialog();
    EXPECT_EQ(0, DLG_fileDialogPosition(&x, &y));
}

TEST_F(FileDialogTest, OpenForACallerSelectApplyAndOk)
{
    DLG_FileCallback cb = {nullptr, record};
    // The folder is passed without a closing '/', so the path given to the callback shows that the
    // join adds one.
    ASSERT_EQ(1, DLG_openFileDialog(dir_.string().c_str(), &cb));
    EXPECT_STREQ("CVFileOpenDlg.teq", VM_view()->dialogName);
    EXPECT_EQ(105, VM_view()->dialogKind);
    // 'B' sorts before 'a' by byte value, and c.txt is left out because opening for a caller lists
    // only *.csv.
    EXPECT_EQ("B.CSV\na.csv\n", read("fileList")) << "*.csv without case";
    // Zeroed so that a second request raised by OPEN would be seen.
    VM_view()->dialogRequest = 0;
    write("action", "OPEN");
    EXPECT_EQ(0, VM_view()->dialogRequest) << "already open";

    write("selectedFile", "a.csv");
    // APPLY reports the selection and leaves the dialog open, so the OK after it reports the same
    // file again before it closes and clears the selection.
    write("action", "APPLY");
    ASSERT_EQ(1u, s_calls.size());
    EXPECT_EQ(dir_.string() + "/a.csv", s_calls[0]) << "one '/' between folder and name";
    write("action", "OK");
    ASSERT_EQ(2u, s_calls.size());
    EXPECT_EQ(dir_.string() + "/a.csv", s_calls[1]);
    EXPECT_EQ("", read("selectedFile"));
    write("action", "OK");
    EXPECT_EQ(2u, s_calls.size()) << "closed: the callback was dropped";

    // OK without a selection: null, and the dialog still closes; CANCEL: null.
    DLG_openFileDialog(nullptr, &cb);
    write("action", "OK");
    EXPECT_EQ("(null)", s_calls.back());
    DLG_openFileDialog(nullptr, &cb);
    write("selectedFile", "a.csv");
    // A selection is present here, so the null shows that CANCEL ignores it.
    write("action", "CANCEL");
    EXPECT_EQ("(null)", s_calls.back());
    EXPECT_EQ(4u, s_calls.size());
}

TEST_F(FileDialogTest, DeleteOnlyListedPlainFilesInsideTheFolder)
{
    // Nothing has opened the dialog for a caller, so the "*.*" filter from creation applies: c.txt
    // is listed, the directory sub is not.
    write("action", "RELOAD");
    EXPECT_EQ("B.CSV\na.csv\nc.txt\n", read("fileList"));
    write("action", "DELETE"); // no selection: nothing
    EXPECT_TRUE(fs::exists(dir_ / "a.csv"));

    write("selectedFile", "c.txt");
    write("action", "DELETE");
    EXPECT_FALSE(fs::exists(dir_ / "c.txt"));
    EXPECT_EQ("B.CSV\na.csv\n", read("fileList")) << "listed again";

    // Names that are not bare names of the list, folders outside: refused, nothing deleted.
    for (const std::string& name : {std::string("../") + fs::path(outside_).filename().string() + "/x.csv",
                                    std::string("sub"), std::string("missing.csv"), std::string("..")}) {
        write("selectedFile", name);
        write("action", "DELETE");
    }
    EXPECT_TRUE(fs::exists(fs::path(outside_) / "x.csv"));
    EXPECT_TRUE(fs::is_directory(dir_ / "sub"));
    for (const std::string& folder : {std::string("/etc"), dir_.string() + "/../" + fs::path(outside_).filename().string(),
                                      outside_}) {
        // A refused folder still returns 1 from the write, which the helper checks; the refusal
        // shows only in "path" keeping its old value.
        write("path", folder);
        EXPECT_EQ(dir_.string() + "/", read("path")) << folder;
    }
    write("path", (dir_ / "sub").string());
    EXPECT_EQ((dir_ / "sub").string(), read("path")) << "a subfolder is allowed";

    // A join past 259 bytes is refused, never cut.
    DLG_FileCallback cb = {nullptr, record};
    // For a dir_ shorter than 200 characters its length cancels out: with 25 characters, 215 times
    // 'd' follow and longDir has 25 + 1 + 215 = 241. With '/' and the 40 of longName the join is
    // 282, over the limit of 259.
    const std::string longDir = dir_.string() + "/" + std::string(240 - dir_.string().size() % 200, 'd');
    fs::create_directories(longDir);
    const std::string longName(40, 'f');
    if (longDir.size() + 1 + longName.size() > 259) {
        std::ofstream(fs::path(longDir) / longName) << "x";
        DLG_openFileDialog(longDir.c_str(), &cb);
        write("filter", "*");
        write("action", "RELOAD");
        write("selectedFile", longName);
        write("action", "DELETE");
        write("action", "APPLY");
        // The file survives DELETE and the callback is not run by APPLY: a shortened path could
        // have named a different file.
        EXPECT_TRUE(fs::exists(fs::path(longDir) / longName));
        EXPECT_TRUE(s_calls.empty());
    }
}

} // namespace
