/*
 * Drives a Catalogue through saves, reorders, deletes and lookups, and checks each change in the
 * places where it shows: the returned list, the list in memory, the file on disk, the events in
 * the sink and the calls to the run control. Much of it concerns order: a change is applied in
 * memory, written to disk and only then announced, and a delete stops the run first and forgets it
 * before the event. The last tests use threads to show that racing changes keep that order and
 * that none is lost.
 */
#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "catalogue/catalogue_file.h"
#include "fakes/catalogue_examples.h"
#include "fakes/recording_event_sink.h"
#include "fakes/temp_dir.h"

namespace ostrel::catalogue {
namespace {

namespace fs = std::filesystem;
using fakes::folder_in_the_way;
using fakes::read_bytes;
using fakes::TempDir;

// The name repeats the command, so a definition built here is stored as given and can be compared
// directly with what the catalogue returns. An empty name would be replaced on saving.
CommandDef make(std::string id, std::string command = "run") {
  CommandDef def;
  def.id = std::move(id);
  def.command = std::move(command);
  // Copies from the member, since the parameter has been moved from by now.
  def.name = def.command;
  return def;
}

std::vector<std::string> ids(const DefList& list) {
  std::vector<std::string> out;
  for (const CommandDef& def : list)
    out.push_back(def.id);
  return out;
}

// Records stop/forget with what the catalogue and the sink held at that moment; reading the
// catalogue from here also proves that its lock is not held during the call.
class RecordingRunControl : public RunControl {
 public:
  struct Call {
    std::string what;
    std::string id;
    std::vector<std::string> catalogue_ids;
    std::size_t events_so_far;
  };

  void stop(const std::string& id) override { record("stop", id); }
  void forget(const std::string& id) override { record("forget", id); }

  // Both pointers are borrowed and are dereferenced by each stop and forget, so they must be set
  // before the first delete; the fixture's open() does this.
  Catalogue* catalogue = nullptr;
  fakes::RecordingEventSink* sink = nullptr;
  std::vector<Call> calls;

 private:
  void record(std::string what, const std::string& id) {
    calls.push_back({std::move(what), id, ids(catalogue->list_defs()), sink->size()});
  }
};

// The catalogue is declared last and so is destroyed first, while the run control, the sink and
// the folder it was given still exist.
class CatalogueTest : public ::testing::Test {
 protected:
  // The initial list goes to memory only, and no file exists until the first successful save. A
  // test may call this again for a fresh catalogue, but the sink and the recorded calls carry over
  // from the one before.
  void open(DefList initial = {}) {
    catalogue_ = std::make_unique<Catalogue>(store(), std::move(initial), sink_, &runs_);
    runs_.catalogue = catalogue_.get();
    runs_.sink = sink_.get();
  }
  // The "data" folder is not created by the fixture, so the first save has to make it.
  fs::path store() const { return dir_.path() / "data" / "commands.json"; }
  DefList on_disk() const {
    auto defs = parse_store(read_bytes(store()));
    EXPECT_TRUE(defs) << defs.error().message;
    // A failed parse is reported by the EXPECT above without ending the test; the empty list just
    // gives the caller something to compare.
    return defs.value_or(DefList{});
  }
  std::vector<std::string> announced() const {
    std::vector<std::string> out;
    for (const auto& e : sink_->events())
      out.push_back(e.name + " " + e.payload);
    return out;
  }
  // Puts a folder where the file goes, so the next save fails.
  void block_saves() { fs::create_directories(store() / "blocked"); }

  TempDir dir_;
  std::shared_ptr<fakes::RecordingEventSink> sink_ = std::make_shared<fakes::RecordingEventSink>();
  RecordingRunControl runs_;
  std::unique_ptr<Catalogue> catalogue_;
};

TEST_F(CatalogueTest, SaveAppendsNewIdsAndReplacesExistingOnesInPlace) {
  open();
  ASSERT_TRUE(catalogue_->save_def(make("a")));
  ASSERT_TRUE(catalogue_->save_def(make("b")));
  // The id is already known, so this replaces the entry at its old position: the order stays a, b
  // and does not become b, a.
  auto result = catalogue_->save_def(make("a", "changed"));
  ASSERT_TRUE(result) << result.error().message;

  EXPECT_EQ(ids(*result), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ((*result)[0].command, "changed");
  EXPECT_EQ(catalogue_->list_defs(), *result);
  // The file, the memory and the returned list must agree after a save.
  EXPECT_EQ(on_disk(), *result);
  // One "commands" event per save, each with the whole list, each followed by a tray refresh.
  ASSERT_EQ(sink_->payloads("commands").size(), 3u);
  EXPECT_EQ(sink_->payloads("commands").back(), to_compact_json(*result));
  EXPECT_EQ(sink_->tray_refreshes(), 3u);
}

TEST_F(CatalogueTest, SaveStoresTheNormalisedDefinition) {
  open();
  // The command and the group are trimmed, and the empty name is filled from the trimmed command.
  // The id is kept with its blanks, as it is the key that other calls look up.
  CommandDef def = make("  a1  ", "  server.exe --port 8080  ");
  def.name = "";
  def.group = " Dev ";
  auto result = catalogue_->save_def(def);
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)[0].id, "  a1  ");
  EXPECT_EQ((*result)[0].name, "server.exe --port 8080");
  EXPECT_EQ((*result)[0].group, "Dev");
  EXPECT_TRUE(catalogue_->find_def("  a1  "));
  // Lookup compares the id exactly, so the trimmed spelling finds nothing.
  EXPECT_FALSE(catalogue_->find_def("a1"));
}

TEST_F(CatalogueTest, RejectedDefinitionChangesNothing) {
  open({make("a")});
  // An id of blanks alone counts as missing, although blanks around other text are kept.
  CommandDef no_id = make(" ", "x");
  auto result = catalogue_->save_def(no_id);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "The command has no id");
  EXPECT_EQ(ids(catalogue_->list_defs()), std::vector<std::string>{"a"});
  // Nothing was written at all: the initial list came through the constructor, so the file would
  // exist only if the rejected save had reached the disk.
  EXPECT_FALSE(fs::exists(store()));
  EXPECT_TRUE(sink_->events().empty());
}

// The cases run in turn on one catalogue, so an accepted definition is present for those after it.
// The cycle message starts at the saved command and follows start_after: db now waits for web, web
// for api and api for db, which gives db → web → api → db.
TEST_F(CatalogueTest, StartOrderIsCheckedOnTheListAsItWouldStand) {
  // db ← api ← web, by names "db", "api", "web".
  auto named = [](std::string id, std::vector<std::string> after) {
    CommandDef def = make(id);
    def.name = id;
    def.start_after = std::move(after);
    return def;
  };
  open({named("db", {}), named("api", {"db"}), named("web", {"api"})});
  struct Case {
    const char* what;
    CommandDef def;
    std::string error;  // empty when the save goes through
  } cases[] = {
      {"a command after itself", named("db", {"db"}), "Start order has a cycle: db → db"},
      {"closing the chain", named("db", {"web"}), "Start order has a cycle: db → web → api → db"},
      {"an unknown id", named("web", {"api", "cache"}), "Unknown command in start order: cache"},
      {"a new command after the chain", named("e2e", {"web", "db"}), ""},
      {"the same id twice is no cycle", named("api", {"db", "db"}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken anew for each case, because the accepted ones change both the list and the number of
    // events.
    const DefList before = catalogue_->list_defs();
    const std::size_t events = sink_->events().size();
    auto result = catalogue_->save_def(c.def);
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(*catalogue_->find_def(c.def.id), c.def);
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_EQ(catalogue_->list_defs(), before);
    EXPECT_EQ(sink_->events().size(), events);
  }
  // A save writes the whole list, so the definitions that were only passed to open() are in the
  // file as well.
  EXPECT_EQ(on_disk(), catalogue_->list_defs());
}

TEST_F(CatalogueTest, MalformedReadyWhenIsRefused) {
  open();
  CommandDef def = make("a");
  def.ready_when = "port:70000";
  auto result = catalogue_->save_def(def);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Ready when: the port must be a number from 1 to 65535");
  EXPECT_TRUE(catalogue_->list_defs().empty());
}

TEST_F(CatalogueTest, LookupsFindTheFirstOfSharedIdsAndHandOutCopies) {
  // Shared ids can only come in through the initial list, since saving a known id replaces the
  // entry and adds none.
  open({make("a", "first"), make("b"), make("a", "second")});
  auto found = catalogue_->find_def("a");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->command, "first");
  EXPECT_FALSE(catalogue_->find_def("A"));

  // Changing the returned value must not reach the catalogue's own entry.
  found->command = "edited copy";
  EXPECT_EQ(catalogue_->find_def("a")->command, "first");

  // Only the first match is replaced; the second "a" at index 2 keeps its command.
  ASSERT_TRUE(catalogue_->save_def(make("a", "replaced")));
  auto list = catalogue_->list_defs();
  EXPECT_EQ(list[0].command, "replaced");
  EXPECT_EQ(list[2].command, "second");
}

// Listed ids come first in the given order and the rest follow in their old order. With {x, c} the
// unknown x is skipped, c moves to the front, and a and b keep their places. In {c, b, a, c} the
// first mention of c counts; if the last one did, the result would be b, a, c.
TEST_F(CatalogueTest, ReorderSortsStablyByTheGivenIds) {
  struct Case {
    std::vector<std::string> order;
    std::vector<std::string> result;
  } cases[] = {
      {{"b", "a"}, {"b", "a", "c"}},
      {{"x", "c"}, {"c", "a", "b"}},
      {{}, {"a", "b", "c"}},
      {{"c", "b", "a", "c"}, {"c", "b", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.order));
    open({make("a"), make("b"), make("c")});
    // The sink is shared by all cases, so the events of the previous one must go before exactly
    // one is expected.
    sink_->clear();
    auto result = catalogue_->reorder_defs(c.order);
    ASSERT_TRUE(result);
    EXPECT_EQ(ids(*result), c.result);
    EXPECT_EQ(ids(on_disk()), c.result);
    EXPECT_EQ(sink_->payloads("commands"), std::vector<std::string>{to_compact_json(*result)});
  }
}

// Both entries named "a" get the same rank, so only a stable sort keeps "1" ahead of "2".
TEST_F(CatalogueTest, ReorderKeepsTheOrderOfDefinitionsThatShareAnId) {
  open({make("a", "1"), make("b"), make("a", "2")});
  auto result = catalogue_->reorder_defs({"b", "a"});
  ASSERT_TRUE(result);
  EXPECT_EQ(ids(*result), (std::vector<std::string>{"b", "a", "a"}));
  EXPECT_EQ((*result)[1].command, "1");
  EXPECT_EQ((*result)[2].command, "2");
}

// Both entries with the id go in one delete, with a single stop and a single forget. The recorded
// lists show the steps: stop still sees a, b, a, while forget sees only b.
TEST_F(CatalogueTest, DeleteStopsFirstForgetsAfterAndAnnouncesLast) {
  open({make("a"), make("b"), make("a")});
  auto result = catalogue_->delete_def("a");
  ASSERT_TRUE(result);
  EXPECT_EQ(ids(*result), std::vector<std::string>{"b"});
  EXPECT_EQ(ids(on_disk()), std::vector<std::string>{"b"});

  ASSERT_EQ(runs_.calls.size(), 2u);
  EXPECT_EQ(runs_.calls[0].what, "stop");
  EXPECT_EQ(runs_.calls[0].catalogue_ids, (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(runs_.calls[1].what, "forget");
  EXPECT_EQ(runs_.calls[1].catalogue_ids, std::vector<std::string>{"b"});
  EXPECT_EQ(runs_.calls[1].events_so_far, 0u) << "forget comes before the event";
  EXPECT_EQ(sink_->payloads("commands"), std::vector<std::string>{to_compact_json(*result)});
}

// An id that is not in the list is no error: the unchanged list is written and announced, and the
// run control is still told to stop and forget.
TEST_F(CatalogueTest, DeletingAnUnknownIdStillSavesAndAnnounces) {
  open({make("a")});
  auto result = catalogue_->delete_def("nope");
  ASSERT_TRUE(result);
  EXPECT_EQ(ids(*result), std::vector<std::string>{"a"});
  EXPECT_EQ(ids(on_disk()), std::vector<std::string>{"a"});
  EXPECT_EQ(sink_->payloads("commands").size(), 1u);
  ASSERT_EQ(runs_.calls.size(), 2u);
  EXPECT_EQ(runs_.calls[0].what + runs_.calls[1].what, "stopforget");
}

// Each failed call still changes the list in memory, and the next one builds on it: saving c gives
// a, b, c, the reorder gives c, b, a, and the delete leaves c, b.
TEST_F(CatalogueTest, FailedSaveKeepsTheChangeInMemoryAndSendsNoEvent) {
  open({make("a"), make("b")});
  block_saves();

  auto saved = catalogue_->save_def(make("c"));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, folder_in_the_way());
  auto reordered = catalogue_->reorder_defs({"c", "b"});
  ASSERT_FALSE(reordered);
  auto deleted = catalogue_->delete_def("a");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message, folder_in_the_way());

  EXPECT_EQ(ids(catalogue_->list_defs()), (std::vector<std::string>{"c", "b"}));
  EXPECT_TRUE(sink_->events().empty());
  EXPECT_EQ(sink_->tray_refreshes(), 0u);
  ASSERT_EQ(runs_.calls.size(), 1u) << "a failed delete stops but does not forget";
  EXPECT_EQ(runs_.calls[0].what, "stop");

  // Once the way is clear, the next save writes everything kept in memory.
  fs::remove_all(store());
  ASSERT_TRUE(catalogue_->save_def(make("d")));
  // The file now has the failed save, reorder and delete in it, together with d.
  EXPECT_EQ(ids(on_disk()), (std::vector<std::string>{"c", "b", "d"}));
}

// The sink is null and the run control argument is left out; saving and deleting must work with
// neither.
TEST_F(CatalogueTest, WorksWithoutSupervisorOrSink) {
  Catalogue bare(store(), {make("a")}, nullptr);
  ASSERT_TRUE(bare.save_def(make("b")));
  auto result = bare.delete_def("a");
  ASSERT_TRUE(result);
  EXPECT_EQ(ids(*result), std::vector<std::string>{"b"});
}

TEST_F(CatalogueTest, OpenLoadsTheFile) {
  open();
  ASSERT_TRUE(catalogue_->save_def(make("a")));
  // Reads the same path in a second catalogue, so equality shows that the saved file holds
  // everything the first one has in memory.
  auto reopened = Catalogue::open(store(), nullptr);
  EXPECT_EQ(reopened->list_defs(), catalogue_->list_defs());
}

// A sink whose first "commands" event blocks until the test lets it go.
class GatedSink : public base::EventSink {
 public:
  // The event is counted before the wait, so a second one is noticed while the first is still
  // held. Waiting releases the mutex, which lets the other methods run meanwhile. Only the first
  // event blocks: a second that got in too early would store its payload ahead of the first, and
  // the order would show it.
  void emit(std::string_view, std::string payload) override {
    std::unique_lock lock(mutex_);
    if (++entered_ == 1) {
      changed_.notify_all();
      changed_.wait(lock, [&] { return open_; });
    }
    payloads_.push_back(std::move(payload));
    changed_.notify_all();
  }
  void request_tray_refresh() override {}

  // The time limit turns a lost event into a failed test instead of a hang.
  bool wait_first() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return entered_ >= 1; });
  }
  // True when a second event arrives within `time`; only a false answer can be wrong-footed by a
  // slow machine, and the test expects false.
  bool second_arrives_within(std::chrono::milliseconds time) {
    // Looks at the number of events entered, not at the stored payloads, so it sees a second event
    // as soon as it reaches the sink.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, time, [&] { return entered_ >= 2; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Returns a copy made under the lock, as emit may be adding to the list on another thread.
  std::vector<std::string> payloads() {
    std::lock_guard lock(mutex_);
    return payloads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  bool open_ = false;
  std::vector<std::string> payloads_;
};

// The sink holds the event of "a" while a second thread saves "b". If the event of "b" could
// overtake, a listener would end up with the older list, because each event carries the whole list
// and the last one received wins.
TEST_F(CatalogueTest, EventsOfRacingChangesGoOutInSaveOrder) {
  auto sink = std::make_shared<GatedSink>();
  Catalogue catalogue(store(), {}, sink);
  std::thread first([&] { EXPECT_TRUE(catalogue.save_def(make("a"))); });
  // Without this wait "b" might be saved first, and the expected payloads would be wrong.
  ASSERT_TRUE(sink->wait_first());  // "a" is saved; its event is held up in the sink
  std::thread second([&] { EXPECT_TRUE(catalogue.save_def(make("b"))); });
  // "b" saves (the catalogue lock is free), but its event must wait for the one of "a".
  EXPECT_FALSE(sink->second_arrives_within(std::chrono::milliseconds(300)));
  // Must come before the joins, since the first thread stays inside emit until the gate opens.
  sink->open();
  first.join();
  second.join();
  DefList a = {make("a")};
  DefList ab = {make("a"), make("b")};
  // The first payload holds only "a", although "b" may have been saved before it was let through:
  // the list is fixed when the change is made, not when it is sent.
  EXPECT_EQ(sink->payloads(), (std::vector<std::string>{to_compact_json(a), to_compact_json(ab)}));
}

TEST_F(CatalogueTest, ConcurrentChangesAreSavedOneAtATime) {
  open();
  constexpr int kThreads = 6;
  // Has to stay a multiple of 5. Each thread reorders at i = 0, 5 and 10, which is 15 / 5 = 3
  // times, so 6 threads send 6 * (15 + 3) = 108 events. With 16 saves there would be 4 reorders,
  // but 16 / 5 would still give 3.
  constexpr int kSaves = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kSaves; ++i) {
        // The thread number makes each id unique, so every save appends and the final count is 6 *
        // 15 = 90.
        std::string id = std::to_string(t) + "-" + std::to_string(i);
        EXPECT_TRUE(catalogue_->save_def(make(id)));
        if (i % 5 == 0) {
          // Moves the new id to the front while other threads save, which changes the order but
          // must not drop an entry.
          EXPECT_TRUE(catalogue_->reorder_defs({id}));
        }
        EXPECT_TRUE(catalogue_->find_def(id));
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  auto list = catalogue_->list_defs();
  EXPECT_EQ(list.size(), static_cast<std::size_t>(kThreads * kSaves));
  // The order depends on how the threads ran, so the file is compared with memory and not with a
  // fixed list. They differ if an older list was written last.
  EXPECT_EQ(on_disk(), list);
  // Every change was announced once.
  EXPECT_EQ(sink_->payloads("commands").size(),
            static_cast<std::size_t>(kThreads * (kSaves + kSaves / 5)));
}

}  // namespace
}  // namespace ostrel::catalogue
