// The save store on a real folder: the exact bytes on disk, loading back, bad files, bad keys.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>

#include "platform/core/Log.h"
#include "platform/storage/SaveStore.h"
#include "platform/storage/TempFolder.h"

using bd::LogCapture;
using bd::LogLevel;
using bd::SaveStore;
using Json = nlohmann::ordered_json;
using Names = std::set<std::string>;

namespace {

// A comparison adds 1 when it holds and 0 when not, so a test can count one level while messages
// of other levels sit in the same log.
int countAt(const LogCapture& log, LogLevel level) {
    int n = 0;
    for (const auto& e : log.entries()) n += e.level == level;
    return n;
}

// The order of the members matters: ordered_json keeps them as inserted, and a test compares the
// saved file byte for byte with date, pID, count, duration in that order.
Json logRecord(int date, int pID, int count, int duration) {
    return Json{{"date", date}, {"pID", pID}, {"count", count}, {"duration", duration}};
}

// Gives every test its own store in a folder of its own. Nothing here creates "saves", so the
// tests that write into it directly rely on the store's constructor having made it.
class SaveStoreTest : public ::testing::Test {
  protected:
    // Joins the key on without checking it, so tests can plant files, folders and fifos under a
    // key behind the store's back.
    std::filesystem::path file(const std::string& key) const { return folder / key; }
    // Reads the file around the store, so a mistake shared by a save and its matching load cannot
    // cancel out.
    std::string bytes(const std::string& key) const { return readFileBytes(file(key)); }

    // These three must stay in this order: members are initialised as declared, so folder needs
    // root and store needs folder. Destruction runs backwards, so the store is gone before its
    // temporary folder.
    TempFolder root;
    std::filesystem::path folder = root.path() / "saves";
    SaveStore store{folder};
};

}  // namespace

TEST_F(SaveStoreTest, EachTypeIsStoredAsCompactJsonInAFileNamedByTheKey) {
    // The key stands both in the field and inside the lambda, which captures nothing. The two must
    // agree, since the file is looked up by the field.
    struct Case {
        const char* key;
        std::function<bool(SaveStore&)> save;
        std::string bytes;
    };
    // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int before
    // the minus is applied. Floats are expected in short decimal form: 0.1f gives 0.1, not the
    // 0.10000000149 that widening it to double would show, and 1.f gives 1 without a fraction.
    const Case cases[] = {
        {"zelKRT_lastlvl", [](SaveStore& s) { return s.saveInt("zelKRT_lastlvl", 3); }, "3"},
        {"zelKRT_bstscr", [](SaveStore& s) { return s.saveInt("zelKRT_bstscr", -2147483647 - 1); },
         "-2147483648"},
        {"krt_ds_krt_PID", [](SaveStore& s) { return s.saveInt("krt_ds_krt_PID", -1); }, "-1"},
        {"qomtr_sfx", [](SaveStore& s) { return s.saveFloat("qomtr_sfx", 0.1f); }, "0.1"},
        {"qomtr_msc", [](SaveStore& s) { return s.saveFloat("qomtr_msc", 0.15f); }, "0.15"},
        {"f_one", [](SaveStore& s) { return s.saveFloat("f_one", 1.f); }, "1"},
        {"f_big", [](SaveStore& s) { return s.saveFloat("f_big", -1e20f); }, "-1e+20"},
        {"krt_ds_krt_rD", [](SaveStore& s) { return s.saveBool("krt_ds_krt_rD", true); }, "true"},
        {"b_off", [](SaveStore& s) { return s.saveBool("b_off", false); }, "false"},
        {"krt_ds_", [](SaveStore& s) { return s.saveString("krt_ds_", "0"); }, "\"0\""},
        {"s_text", [](SaveStore& s) { return s.saveString("s_text", "Zoë says \"hi\"\n"); },
         "\"Zoë says \\\"hi\\\"\\n\""},
        {"krt_ds_krt_lD",
         [](SaveStore& s) {
             // Json::array makes the outer list explicit, so a single record still becomes a list
             // of one and not a bare object.
             return s.saveJson("krt_ds_krt_lD", Json::array({logRecord(20261223, -1, 1, 0)}));
         },
         R"([{"date":20261223,"pID":-1,"count":1,"duration":0}])"},
        {"krt_ds_krt_lfD",
         [](SaveStore& s) {
             // A braced list whose items are all pairs starting with a string turns into an
             // object, so this is a list of two objects with levelID ahead of b_Fail.
             return s.saveJson("krt_ds_krt_lfD", Json::array({{{"levelID", 4}, {"b_Fail", true}},
                                                              {{"levelID", 0}, {"b_Fail", false}}}));
         },
         R"([{"levelID":4,"b_Fail":true},{"levelID":0,"b_Fail":false}])"},
        {"l_empty", [](SaveStore& s) { return s.saveJson("l_empty", Json::array()); }, "[]"},
        {"l_encoded",
         [](SaveStore& s) { return s.saveEncodedRecords("l_encoded", R"([{"levelID":7,"b_Fail":false}])"); },
         R"([{"levelID":7,"b_Fail":false}])"},
    };
    // Starts after the fixture has built the store, so the check for an empty log at the end
    // covers the saves alone.
    LogCapture log;
    Names expectedNames;
    for (const auto& c : cases) {
        // Stops at a failed save, because comparing the file's bytes would then say nothing
        // useful.
        ASSERT_TRUE(c.save(store)) << c.key;
        EXPECT_EQ(bytes(c.key), c.bytes) << c.key;
        expectedNames.insert(c.key);
    }
    // One plain file per key, nothing else: no extension, no sub-folder, no temporary left over.
    EXPECT_EQ(namesIn(folder), expectedNames);
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(SaveStoreTest, ValuesReadBackExactly) {
    const int ints[] = {0, 3, -1, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
    for (const int v : ints) {
        ASSERT_TRUE(store.saveInt("i", v));
        // The default 99 is not among the saved numbers, so a load that fell back cannot pass for
        // a good one.
        EXPECT_EQ(store.loadInt("i", 99), v);
    }
    // Values that a careless text form would lose: the sign of zero, a fraction with no finite
    // decimal form, and both ends of the float range.
    const float floats[] = {0.1f,
                            0.15f,
                            -0.f,
                            1.f / 3.f,
                            std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::min()};
    for (const float v : floats) {
        ASSERT_TRUE(store.saveFloat("f", v));
        // Compares bits because == is too weak here: -0.f == 0.f is true, so a lost sign would go
        // unnoticed.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(store.loadFloat("f", 99.f)), std::bit_cast<std::uint32_t>(v))
            << v;
    }
    for (const bool v : {true, false}) {
        ASSERT_TRUE(store.saveBool("b", v));
        // The default is the opposite of the saved value, so falling back fails for true and for
        // false alike.
        EXPECT_EQ(store.loadBool("b", !v), v);
    }
    // The last string needs its length, 3 + 1 + 6 = 10, because building it from a plain pointer
    // would stop at the NUL and keep just "nul".
    const std::string strings[] = {"", "0", "Zoë \"q\" \\ \n\t", std::string("nul\0inside", 10)};
    for (const auto& v : strings) {
        ASSERT_TRUE(store.saveString("s", v));
        EXPECT_EQ(store.loadString("s", "default"), v);
    }
    const Json records = Json::array({logRecord(20261223, -1, 1, 0), logRecord(20261224, 17, 0, 3600)});
    ASSERT_TRUE(store.saveJson("l", records));
    const Json back = store.loadJson("l", Json::array());
    EXPECT_EQ(back, records);
    EXPECT_EQ(back.dump(), records.dump());  // member order too
    // A second store on the same folder (the next start of the game) sees the same values.
    SaveStore again(folder);
    EXPECT_EQ(again.loadJson("l", Json::array()), records);
    // The loop above saved the strings in order under one key, so the last one, with the NUL
    // inside, is what remains.
    EXPECT_EQ(again.loadString("s", "default"), strings[3]);
}

TEST_F(SaveStoreTest, MissingKeysLoadTheirDefaultsSilently) {
    LogCapture log;
    EXPECT_EQ(store.loadInt("zelKRT_lastlvl", 0), 0);
    EXPECT_EQ(store.loadInt("krt_ds_krt_PID", -1), -1);
    EXPECT_EQ(store.loadFloat("qomtr_sfx", 0.1f), 0.1f);
    EXPECT_EQ(store.loadBool("krt_ds_krt_rD", false), false);
    EXPECT_EQ(store.loadString("krt_ds_", "x"), "x");
    const Json fallback = Json::array({{{"levelID", 1}, {"b_Fail", true}}});
    EXPECT_EQ(store.loadJson("krt_ds_krt_lfD", fallback), fallback);
    EXPECT_FALSE(store.hasKey("krt_ds_"));
    // Deleting a key that has no file returns false but logs nothing, unlike a refused key, which
    // logs an error.
    EXPECT_FALSE(store.deleteKey("krt_ds_"));
    EXPECT_TRUE(log.entries().empty());
    // Asking for a missing key must not write its default to disk.
    EXPECT_TRUE(namesIn(folder).empty());
}

TEST_F(SaveStoreTest, FilesThatAreNotTheTypeAskedForGiveTheDefaultAndOneWarning) {
    // Picks the load function that a case goes through; the same content can be right for one type
    // and wrong for another, such as 3.5 for Int.
    enum Type { Int, Float, Bool, String, List };
    struct Case {
        Type type;
        std::string content;
    };
    // The explicit length is needed because the first byte is NUL; from a plain pointer the string
    // would come out empty.
    const std::string garbage("\x00\xff\xfe\x80\x01{[\"\x7f", 10);
    // Near misses as well as rubbish. 2147483648 and -2147483649 lie one step outside int, 3.5
    // must not be cut to 3, and 1e40 is valid JSON but above the largest float, about 3.4e38. "3
    // 4" and "0.1," have a good start with text after it, and [1] is a list whose item is not an
    // object.
    const Case cases[] = {
        {Int, ""},          {Int, "[{\"a\":"},    {Int, "abc"},        {Int, "\"3\""},       {Int, "1e40"},
        {Int, "[]"},        {Int, "3.5"},         {Int, "2147483648"}, {Int, "-2147483649"}, {Int, "true"},
        {Int, garbage},     {Int, "3 4"},         {Float, ""},         {Float, "abc"},       {Float, "1e40"},
        {Float, "\"0.1\""}, {Float, "true"},      {Float, garbage},    {Float, "0.1,"},      {Bool, ""},
        {Bool, "1"},        {Bool, "\"true\""},   {Bool, garbage},     {String, ""},         {String, "0"},
        {String, "\"abc"},  {String, "\"\xff\""}, {String, garbage},   {List, ""},           {List, "{}"},
        {List, "[1]"},      {List, "[{\"a\":"},   {List, "\"[]\""},    {List, garbage},      {List, "null"},
    };
    const std::string key = "zelKRT_lastlvl";
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << ", content \"" << c.content << "\"");
        writeFileBytes(file(key), c.content);
        // A new capture for each case, so the count of one warning below belongs to this load
        // alone.
        LogCapture log;
        switch (c.type) {
            case Int:
                EXPECT_EQ(store.loadInt(key, 42), 42);
                break;
            case Float:
                EXPECT_EQ(store.loadFloat(key, 0.15f), 0.15f);
                break;
            case Bool:  // false, so that a misreading of "1" or "\"true\"" as true shows
                EXPECT_EQ(store.loadBool(key, false), false);
                break;
            case String:
                EXPECT_EQ(store.loadString(key, "dflt"), "dflt");
                break;
            case List:
                // The default holds one object, so a store that answered with an empty list would
                // be caught.
                EXPECT_EQ(store.loadJson(key, Json::array({{{"x", 1}}})), Json::array({{{"x", 1}}}));
                break;
        }
        // Must be an ASSERT: the next lines read entry 0, which has to exist.
        ASSERT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(log.entries()[0].level, LogLevel::Warning);
        EXPECT_NE(log.entries()[0].message.find("\"zelKRT_lastlvl\""), std::string::npos)
            << log.entries()[0].message;
        // The store does not repair or remove the file: the next save replaces it.
        EXPECT_EQ(bytes(key), c.content);
    }
}

TEST_F(SaveStoreTest, SomethingOtherThanAFileUnderAKeyGivesTheDefaultAndOneWarning) {
#ifdef __EMSCRIPTEN__
    // GTEST_SKIP returns from the test, so nothing below it runs in that build.
    GTEST_SKIP() << "the browser's file system has no fifos";
#endif
    std::filesystem::create_directory(file("a_dir"));
    ASSERT_EQ(::mkfifo(file("a_fifo").c_str(), 0600), 0);  // would block a plain open for reading
    LogCapture log;
    EXPECT_EQ(store.loadInt("a_dir", 5), 5);
    EXPECT_EQ(store.loadString("a_fifo", "d"), "d");
    EXPECT_EQ(countAt(log, LogLevel::Warning), 2);
    // hasKey does not report a folder as a stored value, even though the name is taken.
    EXPECT_FALSE(store.hasKey("a_dir"));
    // A save cannot replace a folder; it fails with an error and leaves no temporary behind.
    EXPECT_FALSE(store.saveInt("a_dir", 1));
    // Errors are counted apart from warnings because the two warnings from the loads are still in
    // this log.
    EXPECT_EQ(countAt(log, LogLevel::Error), 1);
    EXPECT_EQ(namesIn(folder), (Names{"a_dir", "a_fifo"}));
}

TEST_F(SaveStoreTest, RefusedKeysTouchNoFile) {
    // Writable folders around the store: a key that climbed out would leave a file here.
    std::filesystem::create_directory(folder / "a");
    // Covers names that mean a folder, separators of both kinds, an embedded NUL, which would end
    // the path early at "a", the prefix kept for temporary files, and a name of 256 characters,
    // one more than is accepted.
    const std::string keys[] = {"",
                                ".",
                                "..",
                                "a/b",
                                "../escape",
                                "/abs",
                                "a\\b",
                                std::string("a\0b", 3),
                                std::string(SaveStore::kTempPrefix) + "1-1-0",
                                std::string(256, 'k')};
    for (const auto& key : keys) {
        SCOPED_TRACE(::testing::Message() << "key \"" << key << "\"");
        EXPECT_FALSE(SaveStore::isValidKey(key));
        LogCapture log;
        EXPECT_FALSE(store.saveInt(key, 1));
        EXPECT_FALSE(store.saveFloat(key, 1.f));
        EXPECT_FALSE(store.saveBool(key, true));
        EXPECT_FALSE(store.saveString(key, "x"));
        EXPECT_FALSE(store.saveJson(key, Json::array()));
        EXPECT_EQ(store.loadInt(key, 7), 7);
        EXPECT_EQ(store.loadFloat(key, 7.f), 7.f);
        EXPECT_EQ(store.loadBool(key, true), true);
        EXPECT_EQ(store.loadString(key, "d"), "d");
        EXPECT_EQ(store.loadJson(key, Json::array()), Json::array());
        EXPECT_FALSE(store.hasKey(key));
        EXPECT_FALSE(store.deleteKey(key));
        // Five saves, five loads, hasKey and deleteKey make 12 calls, with one error apiece. The
        // total of 12 on the next line shows that no call added a message of another level.
        EXPECT_EQ(countAt(log, LogLevel::Error), 12);
        EXPECT_EQ(log.entries().size(), 12u);
    }
    // Had "../escape" been followed, a file would show up here beside "saves"; "a/b" would have
    // left one in the folder "a".
    EXPECT_EQ(namesIn(root.path()), Names{"saves"});
    EXPECT_EQ(namesIn(folder), Names{"a"});
    EXPECT_TRUE(namesIn(folder / "a").empty());
    // The longest accepted key, the counterpart of the 256 characters refused above.
    EXPECT_TRUE(SaveStore::isValidKey(std::string(255, 'k')));
    EXPECT_TRUE(SaveStore::isValidKey("...")) << "only . and .. name folders";
}

// One key is the beginning of the other, so matching by prefix when loading or deleting would mix
// them up.
TEST_F(SaveStoreTest, KeysSideBySideStayApart) {
    ASSERT_TRUE(store.saveInt("zelKRT_lastlvl", 3));
    ASSERT_TRUE(store.saveInt("zelKRT_lastlvl2", 8));
    EXPECT_EQ(store.loadInt("zelKRT_lastlvl", 0), 3);
    EXPECT_EQ(store.loadInt("zelKRT_lastlvl2", 0), 8);
    EXPECT_EQ(namesIn(folder), (Names{"zelKRT_lastlvl", "zelKRT_lastlvl2"}));
    EXPECT_TRUE(store.hasKey("zelKRT_lastlvl2"));
    ASSERT_TRUE(store.deleteKey("zelKRT_lastlvl2"));
    EXPECT_FALSE(store.hasKey("zelKRT_lastlvl2"));
    EXPECT_TRUE(store.hasKey("zelKRT_lastlvl"));
    // The default -4 differs from both saved numbers, so neither the deleted 8 nor the neighbour's
    // 3 could pass for it.
    EXPECT_EQ(store.loadInt("zelKRT_lastlvl2", -4), -4);
}

TEST_F(SaveStoreTest, SavingReplacesTheWholeFile) {
    // The long value goes first on purpose: 5000 characters followed by a file of 3 bytes would
    // expose any old tail left behind.
    ASSERT_TRUE(store.saveString("k", std::string(5000, 'x')));
    ASSERT_TRUE(store.saveString("k", "0"));
    EXPECT_EQ(bytes("k"), "\"0\"");
    const Json many = Json::array({logRecord(1, 2, 3, 4), logRecord(5, 6, 7, 8), logRecord(9, 10, 11, 12)});
    ASSERT_TRUE(store.saveJson("l", many));
    ASSERT_TRUE(store.saveJson("l", Json::array()));
    EXPECT_EQ(bytes("l"), "[]");
    // A key may change type; the newest save decides.
    ASSERT_TRUE(store.saveInt("k", 1234567));
    // Overwriting in place without shortening the file would leave 5234567, which is still a valid
    // int, so the raw bytes are checked.
    ASSERT_TRUE(store.saveInt("k", 5));
    EXPECT_EQ(bytes("k"), "5");
    // A file someone broke is simply replaced by the next save.
    writeFileBytes(file("k"), "[{\"a\":");
    ASSERT_TRUE(store.saveBool("k", true));
    EXPECT_EQ(bytes("k"), "true");
    EXPECT_EQ(namesIn(folder), (Names{"k", "l"}));
}

TEST_F(SaveStoreTest, ValuesWithoutAStoredFormAreRefusedAndTheOldValueStays) {
    ASSERT_TRUE(store.saveFloat("f", 0.5f));
    ASSERT_TRUE(store.saveString("s", "ok"));
    ASSERT_TRUE(store.saveJson("l", Json::array()));
    LogCapture log;
    // JSON has no notation for NaN or infinity, so both are refused before they can replace the
    // 0.5.
    EXPECT_FALSE(store.saveFloat("f", std::nanf("")));
    EXPECT_FALSE(store.saveFloat("f", std::numeric_limits<float>::infinity()));
    // The byte c3 opens a two-byte UTF-8 sequence and "(" cannot continue it, so the text is not
    // valid UTF-8.
    EXPECT_FALSE(store.saveString("s", "\xc3("));
    // saveJson takes a list of objects: a bare object fails here, and a list of numbers fails on
    // the next line. Already encoded text is held to the same shape.
    EXPECT_FALSE(store.saveJson("l", Json::object({{"a", 1}})));
    EXPECT_FALSE(store.saveJson("l", Json::array({1, 2})));
    EXPECT_FALSE(store.saveEncodedRecords("l", R"({"levelID":1})"));
    EXPECT_FALSE(store.saveEncodedRecords("l", ""));
    EXPECT_EQ(countAt(log, LogLevel::Error), 7);
    // Checks the files themselves, since a refused save must leave the earlier value in place and
    // not merely return false.
    EXPECT_EQ(bytes("f"), "0.5");
    EXPECT_EQ(bytes("s"), "\"ok\"");
    EXPECT_EQ(bytes("l"), "[]");
    EXPECT_EQ(namesIn(folder), (Names{"f", "l", "s"}));
}

TEST(SaveStoreFolder, MissingFoldersAreCreatedWithTheirParents) {
    TempFolder root;
    const auto deep = root.path() / "user" / "beltdrop" / "saves";
    // Set up before the store, so that messages from its constructor are captured too.
    LogCapture log;
    SaveStore store(deep);
    EXPECT_TRUE(store.usable());
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_TRUE(store.saveInt("zelKRT_lastlvl", 0));
    EXPECT_EQ(readFileBytes(deep / "zelKRT_lastlvl"), "0");
    EXPECT_TRUE(log.entries().empty());
}

TEST(SaveStoreFolder, AFolderThatCannotBeMadeFailsEverySaveSoftly) {
    TempFolder root;
    writeFileBytes(root.path() / "file", "not a folder");
    LogCapture log;
    // The parent of "saves" is an ordinary file, so no folder can be made under it. The
    // constructor must report this through usable() and one error, and the object must still be
    // callable.
    SaveStore store(root.path() / "file" / "saves");
    EXPECT_FALSE(store.usable());
    EXPECT_EQ(countAt(log, LogLevel::Error), 1);
    // Drops the constructor's error, so the next count covers the two saves alone.
    log.clear();
    EXPECT_FALSE(store.saveInt("zelKRT_lastlvl", 3));
    EXPECT_FALSE(store.saveJson("krt_ds_krt_lD", Json::array()));
    EXPECT_EQ(countAt(log, LogLevel::Error), 2);
    log.clear();
    // Loads and hasKey treat the unusable folder as one without keys: defaults come back and
    // nothing is logged, whereas each save above logged an error.
    EXPECT_EQ(store.loadInt("zelKRT_lastlvl", 0), 0);
    EXPECT_EQ(store.loadFloat("qomtr_msc", 0.15f), 0.15f);
    EXPECT_FALSE(store.hasKey("zelKRT_lastlvl"));
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(namesIn(root.path()), Names{"file"});
}

TEST(SaveStoreFolder, TemporariesOfDeadWritersAreRemovedAndNeverReadAsKeys) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "one process per page: the browser's file system has no locks to tell a live writer by";
#endif
    TempFolder root;
    const std::string prefix(SaveStore::kTempPrefix);
    // Both names carry the prefix, so what decides which file goes is the lock and not the name.
    const std::string dead = prefix + "4242-1-00000000000000aa";
    const std::string live = prefix + "4343-7-00000000000000bb";
    writeFileBytes(root.path() / dead, "[{\"date\":");
    writeFileBytes(root.path() / live, "12");
    writeFileBytes(root.path() / "zelKRT_lastlvl", "3");
    // A writer that is still at work holds a lock on its temporary file.
    const int liveFd = ::open((root.path() / live).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(liveFd, 0);
    // flock belongs to the open file description, so an attempt by the store to lock the file
    // through its own open conflicts with this one, even within one process. That lets the test
    // play the live writer itself.
    ASSERT_EQ(::flock(liveFd, LOCK_EX), 0);

    LogCapture log;
    // The clean-up happens in this constructor, so the lock has to be held until it returns;
    // released earlier, the live file would count as abandoned too.
    SaveStore store(root.path());
    ::close(liveFd);
    EXPECT_EQ(namesIn(root.path()), (Names{live, "zelKRT_lastlvl"}));
    EXPECT_TRUE(log.contains(LogLevel::Info, "SaveStore: removed 1 unfinished temporary file(s)"));
    EXPECT_EQ(store.loadInt("zelKRT_lastlvl", 0), 3);
    // The file is still on disk, so false here comes from the name being refused and not from the
    // file being absent.
    EXPECT_FALSE(store.hasKey(live));  // refused: temporary names are never keys
}
