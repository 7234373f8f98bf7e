// Tests of the DOS names given to the entries of a host folder.
#include "hostdos/names/short_names.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "hostdos/names/dos_names.h"
#include "hostdos/names/stable_hash.h"

namespace {
const std::string folder = "/home/user/docs";
}  // namespace

TEST(ShortNames, GenuineNamesAreKeptAndOthersAliased) {
    struct Row {
        const char* host;
        const char* dos;  // "" when an alias is expected
    } rows[] = {
        {"README.TXT", "README.TXT"},
        {"readme.txt", "README.TXT"},
        {"Makefile", "MAKEFILE"},
        {"A", "A"},
        {"12345678.123", "12345678.123"},
        {"X_~$!.{}", "X_~$!.{}"},
        {"toolongname.txt", ""},
        {"name.html", ""},
        {"two.dots.txt", ""},
        {"with space.txt", ""},
        {"trailing.", ""},
        {".profile", ""},
        {"plus+sign", ""},
        // Device names, with or without an extension, are DOS's devices:
        // a file so named would open the device instead.
        {"con", ""},
        {"LPT1.TXT", ""},
        {"clock$", ""},
        {"Clock$.txt", ""},
        {"aux.c", ""},
        {"nul", ""},
        {"PRN.LOG", ""},
        {"com5", ""},
        {"COM9.DAT", ""},
        {"lpt4", ""},
        {"LPT9.DOC", ""},
        // Names that only look like them are names.
        {"COM0", "COM0"},
        {"com10", "COM10"},
        {"LPT", "LPT"},
        {"CLOCK", "CLOCK"},
        {"CONSOLE", "CONSOLE"},
        {"caf\xc3\xa9", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host);
        std::vector<std::string> names = short_names_for_folder(folder, {row.host});
        ASSERT_EQ(names.size(), 1u);
        if (*row.dos) {
            EXPECT_EQ(names[0], row.dos);
        } else {
            EXPECT_EQ(names[0], short_name_alias(folder, row.host, 0));
            EXPECT_NE(names[0].find('~'), std::string::npos);
        }
        EXPECT_TRUE(is_valid_short_name(names[0])) << names[0];
    }
}

TEST(ShortNames, AliasesKeepAReadableStemAndTheExtension) {
    struct Row {
        const char* host;
        const char* stem;
        const char* ext;
    } rows[] = {
        {"longname.html", "LON~", ".HTM"},
        {"with space.txt", "WIT~", ".TXT"},
        {"many.dots.in.name.tar.gz", "MAN~", ".GZ"},
        {".profile", "PRO~", ""},
        {"a+b=c;d", "A_B~", ""},
        {"x.t+x+t", "X~", ".TXT"},
        {"   .txt", "~", ".TXT"},
        {"caf\xc3\xa9.doc", "CAF~", ".DOC"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host);
        std::string alias = short_name_alias(folder, row.host, 0);
        EXPECT_EQ(alias.substr(0, std::string(row.stem).size()), row.stem);
        std::string::size_type dot = alias.find('.');
        EXPECT_EQ(dot == std::string::npos ? "" : alias.substr(dot), row.ext);
        EXPECT_TRUE(is_valid_short_name(alias)) << alias;
        EXPECT_FALSE(is_reserved_device_name(alias));
    }
}

// An alias names a file on every run and in every version: the hash is
// FNV-1a as published, taken over the folder, "/", the name and a salt.
TEST(ShortNames, AliasesStayTheSameFromVersionToVersion) {
    struct HashRow {
        const char* text;
        std::uint32_t hash;
    } hashes[] = {{"", 0x811c9dc5u}, {"a", 0xe40c292cu}, {"foobar", 0xbf9cf968u}};
    for (const HashRow& row : hashes) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(fnv1a(row.text), row.hash);
    }
    EXPECT_EQ(fnv1a("bar", fnv1a("foo")), fnv1a("foobar")) << "continued";
    struct AliasRow {
        const char* host;
        unsigned salt;
        const char* alias;
    } aliases[] = {
        {"longname.html", 0, "LON~7TOU.HTM"},
        {"longname.html", 1, "LON~NXN6.HTM"},
        {"Quarterly Report.docx", 0, "QUA~5A3F.DOC"},
    };
    for (const AliasRow& row : aliases) {
        SCOPED_TRACE(row.host);
        EXPECT_EQ(short_name_alias(folder, row.host, row.salt), row.alias);
    }
}

TEST(ShortNames, AnAliasDependsOnTheFolderAndTheNameNotOnTheOtherNames) {
    std::string alone = short_names_for_folder(folder, {"Quarterly Report.docx"})[0];
    std::vector<std::string> crowded = short_names_for_folder(
        folder, {"a.txt", "zzz long name.txt", "Quarterly Report.docx", "Quarterly Report.doc"});
    EXPECT_EQ(crowded[2], alone);
    // And it is the same every time.
    EXPECT_EQ(short_name_alias(folder, "Quarterly Report.docx", 0), alone);
}

TEST(ShortNames, OneLongNameInManyFoldersGetsAsManyAliases) {
    // A documentation tree holds a "copyright" and a "changelog.Debian.gz" in
    // every package's folder; a flat diskette must tell them apart.
    for (const char* host : {"copyright", "changelog.Debian.gz", "index.html"}) {
        SCOPED_TRACE(host);
        std::set<std::string> aliases;
        for (int i = 0; i < 300; ++i) {
            std::string package = "/usr/share/doc/package-" + std::to_string(i);
            std::string alias = short_names_for_folder(package, {host})[0];
            EXPECT_TRUE(is_valid_short_name(alias)) << alias;
            aliases.insert(alias);
        }
        // 300 draws from 36^4 values: a clash or two is possible, not more.
        EXPECT_GE(aliases.size(), 297u);
    }
    EXPECT_NE(short_name_alias("/a", "bc", 0), short_name_alias("/ab", "c", 0));
}

TEST(ShortNames, NamesDifferingOnlyInCaseAreBothAliased) {
    std::vector<std::string> names = short_names_for_folder(folder, {"README.TXT", "readme.txt"});
    EXPECT_NE(names[0], "README.TXT");
    EXPECT_NE(names[1], "README.TXT");
    EXPECT_NE(names[0], names[1]);
}

TEST(ShortNames, ClashesAreSettledTheSameWayInAnyOrder) {
    // Find two host names whose plain aliases clash.
    std::string first, second;
    std::map<std::string, std::string> seen;
    for (int i = 0; first.empty(); ++i) {
        std::string host = "clash candidate " + std::to_string(i) + ".txt";
        auto [it, fresh] = seen.emplace(short_name_alias(folder, host, 0), host);
        if (!fresh) {
            first = std::min(it->second, host);
            second = std::max(it->second, host);
        }
    }
    std::vector<std::string> forward = short_names_for_folder(folder, {first, second});
    std::vector<std::string> backward = short_names_for_folder(folder, {second, first});
    EXPECT_EQ(forward[0], backward[1]);
    EXPECT_EQ(forward[1], backward[0]);
    // The bytewise first keeps its plain alias; the later one is re-hashed.
    EXPECT_EQ(forward[0], short_name_alias(folder, first, 0));
    EXPECT_NE(forward[1], forward[0]);
    EXPECT_TRUE(is_valid_short_name(forward[1]));
}

TEST(ShortNames, AnAliasNeverTakesAGenuineNameOfTheFolder) {
    std::string host = "some long name.txt";
    std::string alias = short_name_alias(folder, host, 0);
    // A file whose real name is exactly that alias keeps it.
    std::vector<std::string> names = short_names_for_folder(folder, {host, alias});
    EXPECT_EQ(names[1], alias);
    EXPECT_NE(names[0], alias);
}

TEST(ShortNames, AFolderOfManyLongNamesGetsDistinctNames) {
    std::vector<std::string> hosts;
    for (int i = 0; i < 20000; ++i) hosts.push_back("photo_2023_" + std::to_string(i) + ".jpeg");
    std::vector<std::string> names = short_names_for_folder(folder, hosts);
    std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), hosts.size());
    for (const std::string& name : names) ASSERT_TRUE(is_valid_short_name(name)) << name;
}
