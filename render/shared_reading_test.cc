#include "render/shared_reading.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "render/formats.h"
#include "render/testing/golden.h"

namespace render {
namespace {

using testing::kBoard;
using testing::testdata;

constexpr Format kEveryFormat[] = {Format::kAnsi, Format::kAnsiNoSauce, Format::kPlain,
                                   Format::kText, Format::kHtml,        Format::kJson};

// The golden list's lines over and over (a list of many blocks, so that
// the reading goes round its slots many times), its closing codes split
// between two pieces.
std::string long_list() {
  const std::string golden = testdata("golden.bbs");
  std::string list;
  while (list.size() < 40 * kBlockBytes) list += golden.substr(0, golden.size() - 8);
  return list + golden.substr(golden.size() - 8) + "|1%P\r";
}

// Hands `list` on in pieces of uneven sizes: some end inside a code or
// between CR and LF, one is larger than a block.
ListFeed in_pieces(const std::string& list) {
  return [&list](const std::function<void(std::string_view)>& add) {
    const std::size_t sizes[] = {1, 7, 2, 5000, 3 * kBlockBytes + 5, 64, 3};
    std::string_view rest(list);
    for (std::size_t i = 0; !rest.empty(); ++i) {
      const std::size_t size = std::min(rest.size(), sizes[i % std::size(sizes)]);
      add(rest.substr(0, size));
      rest.remove_prefix(size);
    }
  };
}

// Every format made at once, each on its own thread, from one reading.
struct AtOnce {
  explicit AtOnce(std::size_t count) : made(count) {
    for (std::size_t i = 0; i < count; ++i) {
      exporters.push_back(exporter(kEveryFormat[i % std::size(kEveryFormat)], kBoard,
                                   [this, i](std::string_view bytes) { add(i, bytes); }));
      reads.push_back(exporters.back()->reads());
    }
  }
  // Makes each export from `reading` on a thread of its own; what each
  // threw, once all are done. `late`: the threads are started only once the
  // reading would wait for them, or has ended.
  std::vector<std::exception_ptr> make(SharedReading& reading, const ListFeed& feed,
                                       std::exception_ptr* read_failed = nullptr,
                                       bool late = false) {
    std::vector<std::exception_ptr> threw(exporters.size());
    std::vector<std::thread> threads;
    auto start = [&] {
      ++started;
      for (std::size_t i = 0; i < exporters.size(); ++i) {
        threads.emplace_back([&, i] {
          try {
            reading.make(i, *exporters[i]);
          } catch (...) {
            threw[i] = std::current_exception();
          }
        });
      }
    };
    if (!late) start();
    try {
      reading.read(feed, late ? std::function<void()>(start) : nullptr);
    } catch (...) {
      if (read_failed != nullptr) *read_failed = std::current_exception();
    }
    if (threads.empty()) start();
    for (std::thread& thread : threads) thread.join();
    return threw;
  }
  void add(std::size_t i, std::string_view bytes) {
    if (i == failing && made[i].size() + bytes.size() > 100'000) {
      throw std::runtime_error("disk full");
    }
    made[i] += bytes;
  }

  std::vector<std::unique_ptr<Exporter>> exporters;
  std::vector<unsigned> reads;
  std::vector<std::string> made;
  std::size_t failing = static_cast<std::size_t>(-1);  // the export whose sink fails
  int started = 0;                                     // times the threads were started
};

TEST(SharedReadingTest, EveryExportMadeFromOneReadingIsTheOneMadeAlone) {
  const std::string list = long_list();
  AtOnce at_once(std::size(kEveryFormat) + 2);  // two of them twice
  SharedReading reading(at_once.reads);
  for (const std::exception_ptr& threw : at_once.make(reading, in_pieces(list))) {
    EXPECT_FALSE(threw);
  }
  for (std::size_t i = 0; i < at_once.made.size(); ++i) {
    const Format format = kEveryFormat[i % std::size(kEveryFormat)];
    EXPECT_EQ(at_once.made[i], exported(format, list, kBoard)) << format_name(format);
  }
}

// Exports whose threads start only once the reading would wait for them
// (or, for a list their blocks hold whole, once it is read) are the same,
// and are started once.
TEST(SharedReadingTest, ExportsStartedWhenTheReadingWouldWaitAreTheSame) {
  for (const std::string& list : {testdata("golden.bbs"), long_list()}) {
    AtOnce at_once(std::size(kEveryFormat));
    SharedReading reading(at_once.reads);
    for (const std::exception_ptr& threw : at_once.make(reading, in_pieces(list), nullptr, true)) {
      EXPECT_FALSE(threw);
    }
    EXPECT_EQ(at_once.started, 1) << list.size();
    for (std::size_t i = 0; i < at_once.made.size(); ++i) {
      EXPECT_EQ(at_once.made[i], exported(kEveryFormat[i], list, kBoard))
          << list.size() << " " << format_name(kEveryFormat[i]);
    }
  }
}

// An export that fails part way (its disk is full) leaves the reading: the
// others are made whole, and nothing waits for it.
TEST(SharedReadingTest, AnExportThatFailsLeavesTheOthersToBeMade) {
  const std::string list = long_list();
  for (std::size_t failing = 0; failing < std::size(kEveryFormat); ++failing) {
    AtOnce at_once(std::size(kEveryFormat));
    at_once.failing = failing;
    SharedReading reading(at_once.reads);
    const std::vector<std::exception_ptr> threw = at_once.make(reading, in_pieces(list));
    for (std::size_t i = 0; i < threw.size(); ++i) {
      EXPECT_EQ(threw[i] != nullptr, i == failing) << failing << " failing, " << i;
      if (i == failing) continue;
      EXPECT_EQ(at_once.made[i], exported(kEveryFormat[i], list, kBoard)) << failing << ", " << i;
    }
  }
}

// Those that never read (their threads did not start) are never waited for.
TEST(SharedReadingTest, AnExportThatLeavesBeforeTheReadingIsNotWaitedFor) {
  const std::string list = long_list();
  AtOnce at_once(std::size(kEveryFormat));
  SharedReading reading(at_once.reads);
  reading.leave(4);  // the page, which reads both
  reading.leave(5);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] { reading.make(i, *at_once.exporters[i]); });
  }
  reading.read(in_pieces(list));
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(at_once.made[i], exported(kEveryFormat[i], list, kBoard)) << i;
  }
  EXPECT_TRUE(at_once.made[4].empty() && at_once.made[5].empty());
}

// A reading that fails part way fails every export still reading: none is
// finished as though the list ended there.
TEST(SharedReadingTest, AReadingThatFailsFailsEveryExportStillReading) {
  const std::string list = long_list();
  const ListFeed failing_feed = [&](const std::function<void(std::string_view)>& add) {
    std::size_t handed = 0;
    in_pieces(list)([&](std::string_view piece) {
      if (handed > 20 * kBlockBytes) throw std::bad_alloc();
      add(piece);
      handed += piece.size();
    });
  };
  for (const bool late : {false, true}) {
    AtOnce at_once(std::size(kEveryFormat));
    SharedReading reading(at_once.reads);
    std::exception_ptr read_failed;
    const std::vector<std::exception_ptr> threw =
        at_once.make(reading, failing_feed, &read_failed, late);
    EXPECT_TRUE(read_failed);
    for (std::size_t i = 0; i < threw.size(); ++i) {
      ASSERT_TRUE(threw[i]) << i << (late ? ", started late" : "");
      EXPECT_THROW(std::rethrow_exception(threw[i]), std::bad_alloc) << i;
    }
  }
}

}  // namespace
}  // namespace render
