#include "tests/platform/platform_contract_test.h"

#include <algorithm>
#include <string>

#include "base/fingerprint.h"
#include "platform/status_window.h"

namespace keldrun {

std::string PlatformScratch::Path(std::string_view name) {
  std::string path = Root() + platform().PathSeparator() + std::string(name);
  std::replace(path.begin() + static_cast<std::ptrdiff_t>(Root().size()), path.end(), '/',
               platform().PathSeparator());
  return path;
}

namespace {

using namespace std::string_literals;

// Bytes a text-mode read or write would change, a NUL, a Ctrl-Z and more
// than one piece.
const std::string kAwkwardBytes = "a\r\nb\0c\xFF\n\x1A"s + std::string(200000, 'x') + "\r";

void ExpectFailure(const Status& status, const std::string& subject, const Reason& reason) {
  ASSERT_FALSE(status.ok()) << subject;
  if (reason.whole) {
    EXPECT_EQ(status.message(), subject + ": " + reason.text);
  } else {
    EXPECT_TRUE(status.message().starts_with(subject + ": ")) << status.message();
    EXPECT_NE(status.message().find(reason.text), std::string::npos) << status.message();
  }
}

// Reads `path` piecewise, keeping what came and the largest piece.
Status ReadAll(FileSystem& files, const std::string& path, std::string* got,
               std::size_t* largest) {
  got->clear();
  *largest = 0;
  return files.ReadFileInPieces(path, LastLink::kRefuse, [&](std::string_view piece) {
    *largest = std::max(*largest, piece.size());
    got->append(piece);
    return true;
  });
}

TEST_P(FileSystemContractTest, ReadFileGivesEveryByteAndNamesThePathOnFailure) {
  scratch_->Write("r.txt", kAwkwardBytes);
  std::string got;
  ASSERT_TRUE(files_.ReadFile(scratch_->Path("r.txt"), &got).ok());
  EXPECT_EQ(got, kAwkwardBytes) << "no text-mode translation, no stop at Ctrl-Z";

  ExpectFailure(files_.ReadFile(scratch_->Path("none"), &got), scratch_->Path("none"),
                scratch_->MissingFile());
  scratch_->MakeDirectory("d");
  ExpectFailure(files_.ReadFile(scratch_->Path("d"), &got), scratch_->Path("d"),
                scratch_->IsDirectory());
}

TEST_P(FileSystemContractTest, ReadFileInPiecesHandsOutEveryByteInBoundedPieces) {
  const std::string bytes = "a\r\nb\0c"s + std::string(3 * kReadPieceBytes + 7, 'x');
  scratch_->Write("r.txt", bytes);
  std::string got;
  std::size_t largest = 0;
  ASSERT_TRUE(ReadAll(files_, scratch_->Path("r.txt"), &got, &largest).ok());
  EXPECT_EQ(got, bytes);
  EXPECT_LE(largest, kReadPieceBytes);

  std::size_t pieces = 0;
  ASSERT_TRUE(files_
                  .ReadFileInPieces(scratch_->Path("r.txt"), LastLink::kRefuse,
                                    [&](std::string_view) {
                                      ++pieces;
                                      return false;
                                    })
                  .ok());
  EXPECT_EQ(pieces, 1u) << "the consumer stops the read";

  const auto no_pieces = [](std::string_view) {
    ADD_FAILURE() << "a file that cannot be read has no pieces";
    return true;
  };
  scratch_->MakeDirectory("d");
  ExpectFailure(files_.ReadFileInPieces(scratch_->Path("d"), LastLink::kRefuse, no_pieces),
                scratch_->Path("d"), scratch_->IsDirectory());
  ExpectFailure(files_.ReadFileInPieces(scratch_->Path("none"), LastLink::kRefuse, no_pieces),
                scratch_->Path("none"), scratch_->MissingFile());
}

// The report is read only as an ordinary file of its own: whoever may write
// its directory must not be able to point Keldrun at the statistics, at a
// file only Keldrun may read, or at a device. Tavimo.ini may be a link.
TEST_P(FileSystemContractTest, ALinkAsLastComponentIsFollowedOnlyWhenAsked) {
  scratch_->Write("secret.txt", "figures\n");
  if (!scratch_->MakeLink("report.txt", "secret.txt")) {
    GTEST_SKIP() << "no links on this file system";
  }
  const std::string link = scratch_->Path("report.txt");
  std::string got;
  const auto keep = [&](std::string_view piece) {
    got.append(piece);
    return true;
  };

  const Status refused = files_.ReadFileInPieces(link, LastLink::kRefuse, keep);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.failure(), Failure::kNotOrdinary);
  EXPECT_TRUE(refused.message().starts_with(link + ": ")) << refused.message();
  EXPECT_EQ(got, "") << "not a byte of the link's target";
  EXPECT_FALSE(files_.StatFile(link, LastLink::kRefuse));

  ASSERT_TRUE(files_.ReadFileInPieces(link, LastLink::kFollow, keep).ok());
  EXPECT_EQ(got, "figures\n");
  const std::optional<FileStat> followed = files_.StatFile(link, LastLink::kFollow);
  const std::optional<FileStat> target =
      files_.StatFile(scratch_->Path("secret.txt"), LastLink::kRefuse);
  ASSERT_TRUE(followed && target);
  EXPECT_TRUE(followed->SameIdentity(*target));
  EXPECT_TRUE(files_.ReadFile(link, &got).ok()) << "Tavimo.ini may be a link";
}

TEST_P(FileSystemContractTest, ADirectoryIsNoOrdinaryFileForAnyReadOrAppend) {
  scratch_->MakeDirectory("d");
  const std::string path = scratch_->Path("d");
  for (LastLink links : {LastLink::kRefuse, LastLink::kFollow}) {
    const Status read = files_.ReadFileInPieces(path, links, [](std::string_view) {
      ADD_FAILURE() << "a directory has no pieces";
      return true;
    });
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.failure(), Failure::kNotOrdinary);
    EXPECT_FALSE(files_.StatFile(path, links));
  }
}

// What ProcessReport relies on after the Wait pause: the fingerprint of a
// piecewise read tells the file from any other bytes.
TEST_P(FileSystemContractTest, FingerprintOfAPiecewiseReadSeesAnyDifference) {
  scratch_->Write("r.txt", kAwkwardBytes);
  FingerprintBuilder read;
  ASSERT_TRUE(files_
                  .ReadFileInPieces(scratch_->Path("r.txt"), LastLink::kRefuse,
                                    [&](std::string_view piece) {
                                      read.Add(piece);
                                      return true;
                                    })
                  .ok());
  const auto with_byte = [](std::size_t at, char c) {
    std::string changed = kAwkwardBytes;
    changed[at] = c;
    return changed;
  };
  const struct {
    const char* name;
    std::string other;
    bool same;
  } cases[] = {
      {"identical", kAwkwardBytes, true},
      {"first byte", with_byte(0, 'b'), false},
      {"second piece", with_byte(70000, 'y'), false},
      {"last byte", with_byte(kAwkwardBytes.size() - 1, 'y'), false},
      {"file shorter", kAwkwardBytes.substr(0, kAwkwardBytes.size() - 1), false},
      {"file longer", kAwkwardBytes + "x", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read.Get() == FingerprintOf(c.other), c.same) << c.name;
  }
}

TEST_P(FileSystemContractTest, FileExistsOnlyForOrdinaryFiles) {
  scratch_->Write("f", "");
  scratch_->Write("ro", "");
  scratch_->SetReadOnly("ro", true);
  scratch_->MakeDirectory("d");
  EXPECT_TRUE(files_.FileExists(scratch_->Path("f")));
  EXPECT_TRUE(files_.FileExists(scratch_->Path("ro")));
  EXPECT_FALSE(files_.FileExists(scratch_->Path("d")));
  EXPECT_FALSE(files_.FileExists(scratch_->Path("none")));
  EXPECT_FALSE(files_.FileExists(scratch_->Path("none/f")));
}

TEST_P(FileSystemContractTest, AppendCreatesThenAppendsWithoutTouchingEarlierBytes) {
  scratch_->Write("s.csv", "earlier run\r\n");
  ASSERT_TRUE(files_.AppendToFile(scratch_->Path("s.csv"), "h;1\r\n").ok());
  ASSERT_TRUE(files_.AppendToFile(scratch_->Path("s.csv"), "4/30/2008;11:13;\xE4\r\n").ok());
  EXPECT_EQ(scratch_->Contents("s.csv"), "earlier run\r\nh;1\r\n4/30/2008;11:13;\xE4\r\n")
      << "a CR CR LF here means a text-mode write";

  ASSERT_TRUE(files_.AppendToFile(scratch_->Path("new.csv"), "h\r\n").ok());
  EXPECT_EQ(scratch_->Contents("new.csv"), "h\r\n");
  ASSERT_TRUE(files_.AppendToFile(scratch_->Path("new.csv"), "1\r\n").ok());
  EXPECT_EQ(scratch_->Contents("new.csv"), "h\r\n1\r\n");
}

TEST_P(FileSystemContractTest, AppendFailuresNameThePathAndWriteNothing) {
  scratch_->MissingDirectory("missing");
  ExpectFailure(files_.AppendToFile(scratch_->Path("missing/s.csv"), "x\r\n"),
                scratch_->Path("missing/s.csv"), scratch_->MissingDirectoryOfFile());

  scratch_->MakeDirectory("d");
  ExpectFailure(files_.AppendToFile(scratch_->Path("d"), "x\r\n"), scratch_->Path("d"),
                scratch_->IsDirectory());

  if (!scratch_->ReadOnlyStopsWrites()) return;
  scratch_->Write("ro.csv", "old\r\n");
  scratch_->SetReadOnly("ro.csv", true);
  ExpectFailure(files_.AppendToFile(scratch_->Path("ro.csv"), "x\r\n"), scratch_->Path("ro.csv"),
                scratch_->ReadOnlyAppend());
  EXPECT_EQ(scratch_->Contents("ro.csv"), "old\r\n");
}

// The metrics file: whole and exact after every write, never a temporary file
// left beside it; a failure names the path and leaves what was there.
TEST_P(FileSystemContractTest, WriteFileAtomicallyReplacesTheWholeFile) {
  const std::string path = scratch_->Path("k.prom");
  scratch_->Write("k.prom", kAwkwardBytes);
  for (const std::string& bytes : {"new\n"s, kAwkwardBytes, ""s}) {
    ASSERT_TRUE(files_.WriteFileAtomically(path, bytes).ok());
    EXPECT_EQ(scratch_->Contents("k.prom"), bytes) << "nothing converted, nothing of before left";
    EXPECT_EQ(scratch_->Contents("k.prom.tmp"), "<missing>");
  }

  scratch_->MissingDirectory("gone");
  const Status missing = files_.WriteFileAtomically(scratch_->Path("gone/k.prom"), "x\n");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.message().starts_with(scratch_->Path("gone/k.prom"))) << missing.message();

  scratch_->MakeDirectory("d");
  const Status directory = files_.WriteFileAtomically(scratch_->Path("d"), "x\n");
  ASSERT_FALSE(directory.ok());
  EXPECT_TRUE(directory.message().starts_with(scratch_->Path("d"))) << directory.message();
  EXPECT_FALSE(files_.FileExists(scratch_->Path("d"))) << "the directory is still there";
}

// A read-only report is kept, whoever runs Keldrun (root included).
TEST_P(FileSystemContractTest, RemoveRefusesReadOnlyFilesWithAClearError) {
  scratch_->Write("r.txt", "report");
  scratch_->SetReadOnly("r.txt", true);
  ExpectFailure(files_.RemoveFile(scratch_->Path("r.txt")), scratch_->Path("r.txt"),
                {"Datei ist schreibgesch\xC3\xBCtzt"});
  EXPECT_EQ(scratch_->Contents("r.txt"), "report");

  scratch_->SetReadOnly("r.txt", false);
  EXPECT_TRUE(files_.RemoveFile(scratch_->Path("r.txt")).ok());
  EXPECT_EQ(scratch_->Contents("r.txt"), "<missing>");
  ExpectFailure(files_.RemoveFile(scratch_->Path("r.txt")), scratch_->Path("r.txt"),
                scratch_->MissingFile());
}

// One file under two spellings is compared by what it is; a statistics file
// not yet created is the report when it would be the report's directory
// entry.
TEST_P(FileSystemContractTest, SameFileSeesThroughSpellings) {
  scratch_->MakeDirectory("sub");
  scratch_->Write("report.txt", "r");
  scratch_->Write("other.txt", "r");
  scratch_->MissingDirectory("missing");
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"report.txt", "report.txt", true},      {"report.txt", "sub/../report.txt", true},
      {"report.txt", "./report.txt", true},    {"report.txt", "other.txt", false},
      {"report.txt", "sub/report.txt", false},  // not there, another directory
      {"new.csv", "sub/../new.csv", true},      // neither there yet
      {"new.csv", "new2.csv", false},          {"new.csv", "sub/new.csv", false},
      {"missing/x.csv", "report.txt", false},
  };
  for (const auto& c : cases) {
    const std::string a = scratch_->Path(c.a), b = scratch_->Path(c.b);
    EXPECT_EQ(files_.SameFile(a, b), c.same) << a << " vs " << b;
    EXPECT_EQ(files_.SameFile(b, a), c.same) << b << " vs " << a;
  }
}

// A start waits for a missing directory and refuses a denied one, so the
// two must not be confused.
TEST_P(FileSystemContractTest, DirectoryChecksNameTheDirectoryAndTheReason) {
  scratch_->MakeDirectory("stats");
  scratch_->Write("file", "x");
  scratch_->MissingDirectory("none");
  EXPECT_TRUE(files_.CheckDirectoryOf(scratch_->Path("stats/s.csv"), true).ok());
  EXPECT_TRUE(files_.FlushDirectoryOf(scratch_->Path("stats/s.csv")).ok());
  const Status missing = files_.CheckDirectoryOf(scratch_->Path("none/s.csv"), true);
  ExpectFailure(missing, scratch_->DirectoryName("none"), scratch_->MissingFile());
  EXPECT_NE(missing.failure(), Failure::kDenied);
  ExpectFailure(files_.CheckDirectoryOf(scratch_->Path("file/s.csv"), false),
                scratch_->DirectoryName("file"), scratch_->NotADirectory());

  if (!scratch_->MakeUnwritableDirectory("ro")) return;
  EXPECT_TRUE(files_.CheckDirectoryOf(scratch_->Path("ro/s.csv"), false).ok());
  const Status denied = files_.CheckDirectoryOf(scratch_->Path("ro/s.csv"), true);
  ExpectFailure(denied, scratch_->DirectoryName("ro"), scratch_->UnwritableDirectory());
  EXPECT_EQ(denied.failure(), Failure::kDenied);
}

// A rotation gives the statistics file another name beside the old one; a
// repeated report's line is then said to be in the file under that name.
TEST_P(FileSystemContractTest, FileBesideFindsAFileUnderItsNewName) {
  scratch_->MakeDirectory("stats");
  scratch_->MakeDirectory("stats/s.csv-old");  // a directory is no file
  scratch_->Write("stats/s.csv", "lines");
  scratch_->Write("stats/other.csv", "other");
  const std::string path = scratch_->Path("stats/s.csv");
  const std::optional<FileStat> rotated = files_.StatFile(path, LastLink::kFollow);
  ASSERT_TRUE(rotated);
  scratch_->Rename("stats/s.csv", "stats/s.csv-2008-04");
  scratch_->Write("stats/s.csv", "new");
  EXPECT_EQ(files_.FileBeside(path, *rotated), scratch_->Path("stats/s.csv-2008-04"));
  const std::optional<FileStat> current = files_.StatFile(path, LastLink::kFollow);
  ASSERT_TRUE(current);
  EXPECT_EQ(files_.FileBeside(path, *current), path);

  // Moved out of the directory, or no directory to look in: nothing.
  scratch_->Rename("stats/s.csv-2008-04", "s.csv-2008-04");
  EXPECT_EQ(files_.FileBeside(path, *rotated), "");
  scratch_->MissingDirectory("none");
  EXPECT_EQ(files_.FileBeside(scratch_->Path("none/s.csv"), *rotated), "");
}

// The lock lives in "<statistics>.lock" beside the statistics file, so the
// name decides which runs exclude each other.
TEST_P(FileSystemContractTest, LockIsExclusivePerStatisticsFileAndSurvivesItsUse) {
  scratch_->MakeDirectory("sub");
  scratch_->Write("s.csv", "old");
  const std::string path = scratch_->Path("s.csv");
  const std::string lock_path = files_.ResolvePath(path) + ".lock";
  std::unique_ptr<FileLock> lock, other;
  ASSERT_TRUE(files_.LockFile(path, &lock).ok());

  // Keldrun's own reads, appends and an editor's replacement keep it.
  std::string read;
  ASSERT_TRUE(files_.ReadFile(path, &read).ok());
  ASSERT_TRUE(files_.AppendToFile(path, "+").ok());
  scratch_->Replace("s.csv", "new");
  for (const std::string& spelling : {path, scratch_->Path("sub/../s.csv")}) {
    const Status held = files_.LockFile(spelling, &other);
    ExpectFailure(held, lock_path, {"wird schon von ", false});
    EXPECT_TRUE(held.message().ends_with(" verwendet")) << held.message();
    EXPECT_EQ(held.failure(), Failure::kHeld) << spelling;
  }
  EXPECT_EQ(scratch_->Contents("s.csv"), "new") << "others may still read and replace it";

  // Another statistics file in the same directory is another lock, also
  // while that file is yet to be created.
  std::unique_ptr<FileLock> beside;
  EXPECT_TRUE(files_.LockFile(scratch_->Path("t.csv"), &beside).ok());
  EXPECT_EQ(scratch_->Contents("t.csv"), "<missing>");

  lock.reset();
  beside.reset();
  EXPECT_EQ(scratch_->Contents("s.csv.lock"), "") << "the lock file stays, empty";
  EXPECT_TRUE(files_.LockFile(path, &other).ok());

  scratch_->MissingDirectory("missing");
  const std::string missing = scratch_->Path("missing/s.csv");
  ExpectFailure(files_.LockFile(missing, &lock), files_.ResolvePath(missing) + ".lock",
                scratch_->MissingDirectoryOfFile());
}

// Whoever could put a link at the lock file's name would otherwise have
// Keldrun create or lock a file of his choosing.
TEST_P(FileSystemContractTest, LockRefusesALinkAtTheLockFilesName) {
  scratch_->Write("elsewhere", "");
  if (!scratch_->MakeLink("s.csv.lock", "elsewhere")) GTEST_SKIP() << "no links here";
  std::unique_ptr<FileLock> lock;
  const std::string lock_path = files_.ResolvePath(scratch_->Path("s.csv")) + ".lock";
  const Status refused = files_.LockFile(scratch_->Path("s.csv"), &lock);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.message().starts_with(lock_path + ": ")) << refused.message();
  EXPECT_EQ(refused.failure(), Failure::kNotOrdinary) << refused.message();
}

// What the run's lock check relies on: the held lock file can be looked at
// by identity, and a lock file removed while held (an administrator
// clearing "stale" lock files) leaves a new one at its name unlocked, so
// that the run can tell and take it again. Where the system keeps a held
// lock file from being removed, it stays locked instead.
TEST_P(FileSystemContractTest, ALockFileRemovedWhileHeldNoLongerLocksItsName) {
  const std::string path = scratch_->Path("s.csv");
  const std::string lock_path = files_.ResolvePath(path) + ".lock";
  std::unique_ptr<FileLock> lock, other;
  ASSERT_TRUE(files_.LockFile(path, &lock).ok());
  const std::optional<FileStat> held = files_.StatFile(lock_path, LastLink::kRefuse);
  ASSERT_TRUE(held) << "the held lock file can be looked at";

  if (!files_.RemoveFile(lock_path).ok()) {
    EXPECT_EQ(files_.LockFile(path, &other).failure(), Failure::kHeld);
    const std::optional<FileStat> still = files_.StatFile(lock_path, LastLink::kRefuse);
    ASSERT_TRUE(still);
    EXPECT_TRUE(still->SameIdentity(*held));
    return;
  }
  EXPECT_FALSE(files_.StatFile(lock_path, LastLink::kRefuse));
  ASSERT_TRUE(files_.LockFile(path, &other).ok()) << "the old lock holds no new file";
  const std::optional<FileStat> taken = files_.StatFile(lock_path, LastLink::kRefuse);
  ASSERT_TRUE(taken);
  EXPECT_FALSE(taken->SameIdentity(*held)) << "the removed file is still open: a new identity";
  std::unique_ptr<FileLock> third;
  EXPECT_EQ(files_.LockFile(path, &third).failure(), Failure::kHeld);
}

TEST_P(ClockContractTest, CurrentMinuteIsTheMinuteOfNow) {
  const int before = clock_.Now().minute;
  const int minute = clock_.CurrentMinute();
  const int after = clock_.Now().minute;
  EXPECT_GE(minute, 0);
  EXPECT_LE(minute, 59);
  EXPECT_TRUE(minute == before || minute == after) << before << " " << minute << " " << after;
}

TEST_P(ClockContractTest, SleepLastsItsTimeUnlessAStopCutsIt) {
  EXPECT_FALSE(clock_.StopRequested());
  EXPECT_EQ(clock_.StopReason(), "");
  std::int64_t start = scratch_->ElapsedMs();
  const std::int64_t monotonic_start = clock_.MonotonicMilliseconds();
  clock_.SleepMilliseconds(200, SleepKind::kStoppable);
  EXPECT_GE(scratch_->ElapsedMs() - start, 200 - scratch_->SleepSlackMs());
  EXPECT_LT(scratch_->ElapsedMs() - start, 2000);
  EXPECT_FALSE(clock_.StopRequested());
  // The monotonic clock measures what the sleeps measure.
  const std::int64_t monotonic_slept = clock_.MonotonicMilliseconds() - monotonic_start;
  EXPECT_GE(monotonic_slept, 200 - scratch_->SleepSlackMs());
  EXPECT_LT(monotonic_slept, 2000);

  const std::optional<std::string> reason = scratch_->RequestStop();
  if (!reason) return;
  EXPECT_TRUE(clock_.StopRequested());
  EXPECT_EQ(clock_.StopReason(), *reason);
  start = scratch_->ElapsedMs();
  clock_.SleepMilliseconds(10000, SleepKind::kStoppable);
  EXPECT_LT(scratch_->ElapsedMs() - start, 1000);

  start = scratch_->ElapsedMs();
  clock_.SleepMilliseconds(100, SleepKind::kUninterrupted);
  EXPECT_GE(scratch_->ElapsedMs() - start, 100 - scratch_->SleepSlackMs());
  EXPECT_TRUE(clock_.StopRequested()) << "a stop is never taken back";
}

// Host names compare the same way everywhere for ASCII; what other bytes do
// is each system's own.
TEST_P(FileSystemContractTest, LowerLocationLowersAsciiLettersOnly) {
  const struct {
    std::string text, lowered;
  } cases[] = {
      {"HAM-Ost_9.", "ham-ost_9."},
      {"muc", "muc"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(files_.LowerLocation(c.text), c.lowered) << c.text;
  }
}

TEST_P(FileSystemContractTest, ApplicationDirectoryHasNoTrailingSeparator) {
  const std::string directory = files_.ApplicationDirectory();
  ASSERT_FALSE(directory.empty());
  EXPECT_FALSE(directory.ends_with(files_.PathSeparator()));
}

// The lines of `shown` that are warnings (status_window::WarningLine) or a
// warning's removal, and the others.
std::vector<std::string> Warnings(const std::vector<std::string>& shown, bool warnings) {
  std::vector<std::string> lines;
  for (const std::string& line : shown) {
    const bool warning = line.starts_with(status_window::kWarningPrefix) ||
                         line == status_window::kWarningCleared;
    if (warning == warnings) lines.push_back(line);
  }
  return lines;
}

// A standing warning is shown when it comes, changes or goes, and only then:
// the collector sets it every round.
TEST_P(StatusDisplayContractTest, AWarningIsShownWhenItChangesOnly) {
  const std::string missing = "Verzeichnis des Berichts fehlt: /logs.";
  for (const std::string& text : {""s, missing, missing, "Time2Check ist 0 s."s, ""s, ""s}) {
    display_.ShowWarning(text);
  }
  EXPECT_EQ(Warnings(scratch_->Shown(), true),
            (std::vector<std::string>{status_window::WarningLine(missing),
                                      status_window::WarningLine("Time2Check ist 0 s."),
                                      status_window::kWarningCleared}));
}

// Every status is an event of its own, shown as it is; a message too, where
// none waits for a user. Neither is a warning, nor is a line for the log.
TEST_P(StatusDisplayContractTest, StatusesAndMessagesAreShownAsTheyAre) {
  const std::string collected = "Bericht vom 4/30/2008 11:13 erfasst in /s.csv; gel\xC3\xB6scht.";
  display_.ShowStatus(collected);
  display_.ShowStatus(collected);
  display_.ShowStatus("Keldrun beendet (SIGTERM), Exit-Status 0");
  display_.LogEvent(EventSeverity::kError, "Statistikdatei kann nicht geschrieben werden");
  std::vector<std::string> expected = {collected, collected,
                                       "Keldrun beendet (SIGTERM), Exit-Status 0"};
  if (!scratch_->MessageWaitsForAUser()) {
    display_.ShowMessage("InI - Datei Existiert nicht!!!");
    expected.push_back("InI - Datei Existiert nicht!!!");
  }
  const std::vector<std::string> shown = scratch_->Shown();
  EXPECT_EQ(Warnings(shown, false), expected);
  EXPECT_EQ(Warnings(shown, true), std::vector<std::string>{});
}

// Where there is a log for administrators (the service's event log), each
// line goes there once, in order, with its severity; a display without one
// keeps nothing and shows nothing more.
TEST_P(StatusDisplayContractTest, LogEventKeepsEachLineWhereThereIsALog) {
  display_.LogEvent(EventSeverity::kWarning, "Seit 2 Stunden kein Bericht");
  display_.LogEvent(EventSeverity::kInformation, "Warnung behoben.");
  display_.LogEvent(EventSeverity::kInformation, "Warnung behoben.");
  const std::optional<std::vector<std::string>> logged = scratch_->Logged();
  if (logged) {
    EXPECT_EQ(*logged, (std::vector<std::string>{"1: Seit 2 Stunden kein Bericht",
                                                 "0: Warnung behoben.", "0: Warnung behoben."}));
  }
  EXPECT_EQ(scratch_->Shown(), std::vector<std::string>{});
}

}  // namespace
}  // namespace keldrun
