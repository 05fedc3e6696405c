// The URL database: site keys of URLs, site and exact lookups, list files written and read
// back, the AUpdater slots, and the hash set checked against a linear-scan reference.
#include "engines/urldb/urldb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "asfn/asfn.h"
#include "engines/urldb/keyset.h"
#include "list_files.h"

namespace {

using ascommon::CURL;
using ascommon::CURLDB;
using ascommon::sstring;

constexpr const char* kNoKey = "<-450>";

// The site key of a URL, or kNoKey.
std::string KeyOf(const CURLDB& db, const std::string& url) {
  sstring key;
  const std::int32_t status = db.GetKey(sstring(url.c_str()), key);
  if (status == CURLDB::kNoKey) return kNoKey;
  EXPECT_EQ(status, 0) << url;
  return std::string(key.c_str(), key.length());
}

// Every key of the database, in the order it hands them out (ascending).
std::vector<std::string> Keys(const CURLDB& db) {
  std::vector<std::string> keys;
  EXPECT_EQ(db.VisitKeysInOrder([&](const char* p, std::size_t n) { keys.emplace_back(p, n); }),
            0);
  return keys;
}

void Add(CURLDB& db, const std::string& key) {
  auto* item = new CURL();
  ASSERT_EQ(item->SetKey(key.data(), key.size()), 0);
  ASSERT_EQ(db.ApplyItem(ascommon::kURLDBOpAdd, item), 0);
}

class URLDBTest : public ::testing::Test {
 protected:
  std::int32_t Load(CURLDB& target, const zztest::fs::path& file) {
    return target.Load(zztest::Wide(file).c_str(), u"", dir.Wide().c_str());
  }
  std::int32_t Unload(const CURLDB& source, const zztest::fs::path& file) {
    return source.UnloadURLsToFile(zztest::Wide(file).c_str(), dir.Wide().c_str());
  }

  zztest::ScratchDir dir;
  CURLDB db;
};

TEST_F(URLDBTest, SiteKeys) {
  const struct {
    const char* url;
    const char* key;
  } cases[] = {
      {"sample.test", "sample.test"},
      {"http://a.b.c.d.sample.test/p?q#f", "sample.test"},
      {"https://news.sample.co.uk:8080/", "sample.co.uk"},  // .co.uk is a double extension
      {"co.uk", "co.uk"},
      {"sample.co.zz", "co.zz"},                 // not a listed suffix
      {"WwW.Test/x", "Test"},  // "www." in any case; no lower-casing
      {"localhost", "localhost"},
      {"http://user:secret@shop.sample.test:8080/x", "sample.test"},
      {"user@sample.test?x=a@b", "sample.test"},
      {"http://user@10.1.2.3:81/x", "10.1.2.3"},
      {"1.2.3", "2.3"},  // two dots: not IPv4, the domain rule applies
      {"*.ads.sample.test//tracker.other.test/x", "other.test"},
      {"*nothing.test", "*nothing.test"},  // no "//" after the star
      {"go.test/?u=http://www.target.test/", "target.test"},  // a scheme anywhere counts
      {"ftp://files.sample.test/", "ftp"},  // only http(s) is stripped; ":" ends the host
      {"", kNoKey},
      {"http://", kNoKey},
      {"/path/only", kNoKey},
      {"user@/x", kNoKey},
      {":8080", kNoKey},
      {"*x//", kNoKey},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyOf(db, c.url), c.key) << '"' << c.url << '"';
}

TEST_F(URLDBTest, SiteLookupCoversTheSiteExactLookupOnlyTheText) {
  for (const char* key : {"sample.test", "10.1.2.3", "sample.co.uk", "shop.other.test/path"}) {
    Add(db, key);
  }
  for (const char* url : {"shop.sample.test", "sample.test/x", "http://user@a.b.sample.test:81/",
                          "10.1.2.3/admin", "https://news.sample.co.uk/"}) {
    EXPECT_TRUE(db.IsListed(sstring(url))) << url;
  }
  for (const char* url : {"othersample.test", "sample.test.evil", "10.1.2.4", "co.uk", "",
                          "shop.other.test/path"}) {  // the last one's site is other.test
    EXPECT_FALSE(db.IsListed(sstring(url))) << url;
  }
  EXPECT_TRUE(db.HasEntry(sstring("shop.other.test/path")));
  for (const char* text : {"www.sample.test", "sample.test/", "SAMPLE.TEST", "shop.other.test"}) {
    EXPECT_FALSE(db.HasEntry(sstring(text))) << text;
  }
  EXPECT_FALSE(db.IsListed(sstring()));
}

TEST_F(URLDBTest, UnloadedFileLoadsBackInSortedOrder) {
  const std::vector<std::string> keys = {"b.test", "a.test", "10.0.0.1", "a.tes", "zz.test",
                                         std::string(300, 'k') + ".test"};  // a long key
  for (const std::string& key : keys) Add(db, key);
  ASSERT_EQ(Unload(db, dir / "list.cas"), 0);

  std::vector<std::string> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(zztest::Payload(dir / "list.cas"), zztest::AddRecords(sorted));
  CURLDB copy;
  ASSERT_EQ(Load(copy, dir / "list.cas"), 0);
  EXPECT_EQ(Keys(copy), sorted);
  // The same set gives the same bytes.
  ASSERT_EQ(Unload(copy, dir / "again.cas"), 0);
  EXPECT_EQ(zztest::ReadBytes(dir / "again.cas"), zztest::ReadBytes(dir / "list.cas"));
}

TEST_F(URLDBTest, LoadingListFiles) {
  const std::string good = zztest::AddRecords({"a.test", "b.test"});
  const struct {
    const char* name;
    std::string payload;
    std::int32_t result;
    std::vector<std::string> keys;
  } cases[] = {
      {"header only", "", 0, {}},
      {"skip records", zztest::Record(0xFFFFFFFF, "x.test") + good, 0, {"a.test", "b.test"}},
      {"duplicates", good + good, 0, {"a.test", "b.test"}},
      {"operation 2", good + zztest::Record(2, "c.test"), -13, {"a.test", "b.test"}},
      {"impossible length",
       good + zztest::LittleEndian32(1) + zztest::LittleEndian32(0xFFFFFFFF) + "c", -14,
       {"a.test", "b.test"}},
      {"key cut short", good + zztest::Record(1, "c.test").substr(0, 11), -3,
       {"a.test", "b.test"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CURLDB fresh;
    zztest::WriteListFile(dir / "list.cas", c.payload);
    EXPECT_EQ(Load(fresh, dir / "list.cas"), c.result);
    EXPECT_EQ(Keys(fresh), c.keys);
    // A reload replaces the list only when the whole file loads; else the old list stays.
    CURLDB reloaded;
    Add(reloaded, "old.test");
    const std::u16string path = zztest::Wide(dir / "list.cas");
    EXPECT_EQ(reloaded.Reload(path.c_str(), u"", dir.Wide().c_str()), c.result);
    EXPECT_EQ(Keys(reloaded), c.result == 0 ? c.keys : std::vector<std::string>{"old.test"});
  }
}

TEST_F(URLDBTest, ApplyItem) {
  const std::int64_t blocks = asfn_live_blocks();
  auto* skipped = new CURL();
  skipped->SetKey("x.test", 6);
  EXPECT_EQ(db.ApplyItem(ascommon::kURLDBOpSkip, skipped), 0);
  EXPECT_EQ(db.GetCount(), 0u);

  class Other : public ascommon::CSerializableItem {
    std::int32_t Serialize(ascommon::IStreamer*) override { return 0; }
    std::int32_t Deserialize(ascommon::IStreamer*, std::uint64_t&) override { return 0; }
  };
  EXPECT_EQ(db.ApplyItem(1, new Other()), -20);
  EXPECT_EQ(db.ApplyItem(1, nullptr), -50);
  EXPECT_EQ(asfn_live_blocks(), blocks) << "ApplyItem must destroy its item";

  // The first add allocates the table: when memory runs out the add fails with -10.
  auto* item = new CURL();
  item->SetKey("a.test", 6);
  asfn_fail_at(1, ASFN_FAIL_FROM);
  const std::int32_t status = db.ApplyItem(1, item);
  asfn_fail_at(0, ASFN_FAIL_OFF);
  EXPECT_EQ(status, -10);
  EXPECT_EQ(db.GetCount(), 0u);
  EXPECT_EQ(asfn_live_blocks(), blocks);
}

TEST_F(URLDBTest, AddItemAndWriteItem) {
  CURL listed, fresh, other;
  listed.SetKey("a.test", 6);
  fresh.SetKey("new.test", 8);
  other.SetKey("other.test", 10);
  Add(db, "a.test");
  EXPECT_EQ(db.AddItem(nullptr), -50);
  EXPECT_EQ(db.AddItem(&fresh), -3);  // no update file
  EXPECT_EQ(db.WriteItem(&fresh), -3);
  // A listed key is removed, with or without an update file.
  EXPECT_TRUE(db.ContainsItem(&listed));
  EXPECT_EQ(db.AddItem(&listed), 0);
  EXPECT_FALSE(db.ContainsItem(&listed));

  ASSERT_EQ(db.OpenUpdateFile(zztest::Wide(dir / "update.cas").c_str()), 0);
  EXPECT_EQ(db.AddItem(&fresh), 0);
  EXPECT_EQ(db.AddItem(&fresh), 0);  // pending: written once
  EXPECT_EQ(db.WriteItem(&other), 0);
  EXPECT_FALSE(db.HasEntry(sstring("new.test")));  // pending keys are not entries yet
  ASSERT_EQ(db.OpenUpdateFile(zztest::Wide(dir / "next.cas").c_str()), 0);  // closes update.cas

  EXPECT_EQ(zztest::Payload(dir / "update.cas"),
            zztest::Record(1, "new.test") + zztest::Record(0xFFFFFFFF, "other.test"));
  zztest::WriteListFile(dir / "main.cas", zztest::AddRecords({"b.test"}));
  CURLDB reader;
  EXPECT_EQ(reader.Load(zztest::Wide(dir / "main.cas").c_str(),
                        zztest::Wide(dir / "update.cas").c_str(), dir.Wide().c_str()),
            0);
  EXPECT_EQ(Keys(reader), (std::vector<std::string>{"b.test", "new.test"}));
}

// Every allocation of construction, load and unload failing in turn: no crash, no leak, and
// the load reports -3 or -10, or 0 (a failed CreateItem ends the load quietly, keeping what
// came before).
TEST_F(URLDBTest, SurvivesEveryAllocationFailure) {
  zztest::WriteListFile(dir / "list.cas", zztest::AddRecords({"a.test", "b.test", "c.test"}));
  const std::int64_t blocks = asfn_live_blocks();
  auto round = [&] {
    try {
      CURLDB list;
      const std::int32_t status = Load(list, dir / "list.cas");
      EXPECT_TRUE(status == 0 || status == -3 || status == -10) << status;
      Unload(list, dir / "copy.cas");
    } catch (const ASMemException&) {
      // The suffix table could not be built.
    }
  };
  std::uint64_t allocations = asfn_allocation_count();
  round();
  allocations = asfn_allocation_count() - allocations;
  for (std::uint64_t n = 1; n <= allocations; ++n) {
    asfn_fail_at(n, ASFN_FAIL_ONCE);
    round();
    asfn_fail_at(0, ASFN_FAIL_OFF);
    ASSERT_EQ(asfn_live_blocks(), blocks) << "allocation " << n;
  }
}

// The fast structures against a deliberately simple reference: a vector of keys scanned
// linearly, with site keys taken through GetKey.
TEST_F(URLDBTest, MatchesLinearScanReference) {
  std::mt19937 random(12345);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const char* const labels[] = {"a", "shop", "news", "co", "sample", "x1", "www", "10", "7"};
  const char* const tlds[] = {"test", "uk", "com", "co.uk", "com.au", "org"};
  auto host = [&] {
    std::string text;
    for (std::size_t i = 0, n = 1 + pick(3); i < n; ++i) text += std::string(labels[pick(9)]) + ".";
    return text + tlds[pick(6)];
  };

  std::vector<std::string> reference;
  for (int i = 0; i < 300; ++i) {
    const std::string key = KeyOf(db, host());
    if (std::find(reference.begin(), reference.end(), key) == reference.end()) {
      reference.push_back(key);
    }
    Add(db, key);
  }
  const char* const prefixes[] = {"", "http://", "https://www.", "http://u:p@", "WWW."};
  for (int i = 0; i < 5000; ++i) {
    std::string url = prefixes[pick(5)] + host();
    if (pick(2) != 0) url += ":8080";
    if (pick(2) != 0) url += "/p?q=" + host();
    const std::string key = KeyOf(db, url);
    const bool expected = std::find(reference.begin(), reference.end(), key) != reference.end();
    EXPECT_EQ(db.IsListed(sstring(url.c_str())), expected) << url;
    const std::string text = pick(2) != 0 ? key : host();
    const bool entry = std::find(reference.begin(), reference.end(), text) != reference.end();
    EXPECT_EQ(db.HasEntry(sstring(text.c_str())), entry) << text;
  }
  std::sort(reference.begin(), reference.end());
  EXPECT_EQ(Keys(db), reference);
}

// The key set alone: random inserts and removals of short, long (5-byte length) and
// chunk-sized keys against std::set.
TEST(KeySetTest, MatchesSetReference) {
  const std::int64_t blocks = asfn_live_blocks();
  {
    ascommon::CKeySet set;
    std::set<std::string> reference;
    std::mt19937 random(99);
    auto key = [&] {
      const std::size_t sizes[] = {0, 1, 7, 8, 9, 254, 255, 300, (1u << 20) + 10};
      std::size_t n = random() % 8 == 0 ? sizes[random() % 9] : random() % 20;
      if (n > 1000 && random() % 50 != 0) n = 5;  // few megabyte keys
      std::string text(n, 'a');
      for (char& c : text) c = static_cast<char>('a' + random() % 3);
      return text;
    };
    // Half-way the set trades contents with another one (its chunks half filled), and
    // both must go on as their new contents' sets.
    ascommon::CKeySet other;
    std::set<std::string> otherReference;
    for (int i = 0; i < 50; ++i) {
      const std::string k = "other" + std::to_string(i);
      ASSERT_EQ(other.Insert(k.data(), k.size()), 0);
      otherReference.insert(k);
    }
    for (int i = 0; i < 20000; ++i) {
      if (i == 10000) {
        set.Swap(other);
        std::swap(reference, otherReference);
      }
      const std::string k = key();
      if (random() % 3 == 0) {
        EXPECT_EQ(set.Remove(k.data(), k.size()), reference.erase(k) == 1);
      } else {
        const bool added = reference.insert(k).second;
        EXPECT_EQ(set.Insert(k.data(), k.size()), added ? 0 : 1);
      }
      const std::string probe = key();
      ASSERT_EQ(set.Contains(probe.data(), probe.size()), reference.count(probe) == 1) << i;
    }
    ASSERT_EQ(set.GetCount(), reference.size());
    for (int i = 0; i < 50; ++i) {
      const std::string k = "late" + std::to_string(i);
      ASSERT_EQ(other.Insert(k.data(), k.size()), otherReference.insert(k).second ? 0 : 1);
    }
    for (const auto& [keys, expected] : {std::pair{&set, &reference}, {&other, &otherReference}}) {
      std::vector<std::string> sorted;
      keys->ForEachSorted([&](const char* p, std::size_t n) { sorted.emplace_back(p, n); });
      EXPECT_EQ(sorted, std::vector<std::string>(expected->begin(), expected->end()));
    }
  }
  EXPECT_EQ(asfn_live_blocks(), blocks);
}

}  // namespace
