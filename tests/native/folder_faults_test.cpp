// GetFile's output to a folder when an allocation or a write fails, one
// after another: each gives its documented result, leaves in the folder
// either the whole file or nothing of its own (a file already there stays as
// it was), and nothing open, locked or leaked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guarded_image.h"
#include "host/tolva.h"
#include "leak_checks.h"
#include "spi_checks.h"
#include "standin_control.h"

namespace {

using namespace spitest;
using namespace ziptest;

enum class Fault { kAllocation, kWrite };

struct Outcome {
  int result;
  std::vector<std::string> names;
  Bytes kept;  // the file under the entry's name afterwards
};

Outcome WriteWithFault(const Bytes& archive, bool memory, Fault fault, long k) {
  std::string folder = MakeFolder("faults");
  WriteWhole(InFolder(folder, "entry.txt"), ToBytes("before"));
  standin::ServeFile("faults.zip", archive);
  GuardedImage image(archive);
  long liveBefore = standin::LiveBlocks();
  if (fault == Fault::kAllocation) standin::FailAllocation(k);
  if (fault == Fault::kWrite) standin::FailWrite(k);
  HLOCAL* dest = reinterpret_cast<HLOCAL*>(const_cast<char*>(folder.c_str()));
  Outcome o;
  o.result = memory ? GetFile(image.At(0), static_cast<SpiLongPtr>(image.Size()), dest, 1,
                              nullptr, 0)
                    : GetFile("faults.zip", 0, dest, 0, nullptr, 0);
  standin::FailAllocation(0);
  standin::FailWrite(0);
  ExpectNothingLeftBehind(liveBefore);
  o.names = FolderNames(folder);
  ReadWhole(InFolder(folder, "entry.txt"), &o.kept);
  RemoveFolder(folder);
  return o;
}

TEST(FolderFaults, EachFailureLeavesTheFileWholeOrAsItWas) {
  // More than one write's worth would need a gibibyte; a stored and a
  // streamed deflated entry take every allocation path there is.
  Bytes text = Text(200000);
  Archive stored, streamed;
  stored.entries = {Stored("dir/entry.txt", text)};
  streamed.entries = {Streamed(Deflated("entry.txt", text))};
  long allocationsTried = 0, writesTried = 0;
  for (const Archive* a : {&stored, &streamed}) {
    Bytes bytes = a->Build();
    for (bool memory : {false, true}) {
      for (Fault fault : {Fault::kAllocation, Fault::kWrite}) {
        for (long k = 1;; ++k) {
          SCOPED_TRACE(std::string(memory ? "memory" : "file") +
                       (fault == Fault::kAllocation ? ", allocation " : ", write ") +
                       std::to_string(k));
          Outcome o = WriteWithFault(bytes, memory, fault, k);
          EXPECT_EQ(o.names, std::vector<std::string>{"entry.txt"});
          if (o.result == SpiOk) {
            EXPECT_TRUE(o.kept == text);
            break;  // the k-th was never reached
          }
          (fault == Fault::kAllocation ? allocationsTried : writesTried)++;
          int expected = fault == Fault::kAllocation ? SpiNoMemory : SpiOtherError;
          EXPECT_EQ(o.result, expected);
          EXPECT_TRUE(o.kept == ToBytes("before"));
          if (k > 64) break;
        }
      }
    }
  }
  EXPECT_GT(allocationsTried, 0);
  EXPECT_GT(writesTried, 0);
}

}  // namespace
