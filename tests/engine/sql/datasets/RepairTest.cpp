// A file that was not closed correctly (state 1 in its header, no journal) is
// repaired through OnNeedRepair by the copy into "<file>.tmp", keeps every row
// and opens clean afterwards; a failed copy leaves the original as it was.
#include <filesystem>

#include "engine/storage/FileHeader.h"
#include "tests/engine/sql/datasets/DataSetTestSupport.h"

namespace engine::datasets_test {
namespace {

// Marks a closed database file as stopped in the middle of a commit, then drives repair and
// compact and checks the result from two sides. The header state, the folder listing and the raw
// bytes are read straight from disk, while the rows are read through the engine. No database
// object is left after SetUp, so each test makes its own and sets its handlers before it connects
// or repairs.
class Repair : public TDataSetTest {
 protected:
  void SetUp() override {
    TDataSetTest::SetUp();
    CreateContacts({"Alpha", "Bravo", "Charlie"});
    // Closes the file before its bytes are rewritten, so the patch works on a finished file that
    // no open database still holds.
    FDatabase.reset();
    LeaveUnclosed();
  }
  // What a writer stopped between the two header writes of a commit leaves.
  void LeaveUnclosed() {
    std::vector<uint8_t> bytes = testing::ReadAll(File());
    // Makes sure the file was consistent to begin with; otherwise the changed byte would not be
    // what makes the engine ask for a repair.
    ASSERT_EQ(bytes[TTesFileHeader::kState], kTesStateConsistent);
    // Only this one byte changes. The rows stay intact, which is why the tests can demand every
    // one of them after a repair.
    bytes[TTesFileHeader::kState] = kTesStateCommitting;
    testing::WriteAll(File(), bytes);
  }
  uint8_t StateOnDisk() const { return testing::ReadAll(File())[TTesFileHeader::kState]; }
  std::vector<std::string> FilesInFolder() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(File()).parent_path()))
      names.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no fixed order, so sorting is what makes the list
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> StoredCompanies() {
    std::unique_ptr<TTesTable> table = ContactsTable();
    table->Open();
    return Companies(*table);
  }
};

TEST_F(Repair, OnNeedRepairRepairsKeepingEveryRowAndTheFileOpensCleanAfterwards) {
  ASSERT_EQ(FilesInFolder(), std::vector<std::string>{"zindo_db.tdb"});
  FDatabase = MakeDatabase("dbZindo");
  std::vector<std::string> events;
  std::vector<int> progress;
  // The handlers go in before SetConnected, because the question, the repair and its events all
  // happen inside that call.
  FDatabase->OnNeedRepair = [&](TTesDatabase&, bool& repair) {
    events.push_back("need repair");
    repair = true;
  };
  FDatabase->BeforeRepair = [&](TTesDatabase&) { events.push_back("before"); };
  FDatabase->AfterRepair = [&](TTesDatabase&) { events.push_back("after"); };
  FDatabase->OnRepairProgress = [&](TTesDatabase&, int percent, bool&) { progress.push_back(percent); };
  FDatabase->SetConnected(true);
  EXPECT_EQ(events, (std::vector<std::string>{"need repair", "before", "after"}));
  EXPECT_EQ(progress, (std::vector<int>{0, 100}));
  EXPECT_EQ(FDatabase->RepairMessage(), "");
  // The ".tmp" file is gone again once the repair has finished.
  EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"zindo_db.tdb"});
  EXPECT_EQ(StoredCompanies(), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));
  {
    // The copy keeps the counters going: the next contact gets the next id.
    std::unique_ptr<TTesTable> table = ContactsTable();
    table->Open();
    table->Append();
    table->FieldByName("companyorname").SetAsString("Delta");
    table->Post();
    EXPECT_EQ(table->FieldByName("id").AsInteger(), 4);
    // Index definitions and the constraint must survive the copy too, not just the rows.
    ASSERT_EQ(table->IndexDefs().Count(), 5);
    EXPECT_EQ(table->Cursor()->Metadata().ConstraintDefs().Count(), 1);
  }
  // Releases the database first, so the state byte read next is the one left after closing.
  FDatabase.reset();
  EXPECT_EQ(StateOnDisk(), kTesStateConsistent);
  FDatabase = MakeDatabase("dbZindo");
  bool asked = false;
  // Only records that it was called. A file repaired and closed properly must open without the
  // question.
  FDatabase->OnNeedRepair = [&](TTesDatabase&, bool&) { asked = true; };
  FDatabase->SetConnected(true);
  EXPECT_FALSE(asked);
  EXPECT_EQ(StoredCompanies(), (std::vector<std::string>{"Alpha", "Bravo", "Charlie", "Delta"}));
}

TEST_F(Repair, WithoutAHandlerTheEngineRepairsAndSilentModeLeavesTheFile) {
  {
    std::unique_ptr<TTesDatabase> silent = MakeDatabase("dbSilent");
    silent->SetSilentMode(true);
    bool before = false;
    silent->BeforeRepair = [&](TTesDatabase&) { before = true; };
    silent->SetConnected(true);
    EXPECT_FALSE(before);
    // Silent mode connects without repairing, and the session keeps the flag that a repair is due.
    EXPECT_TRUE(silent->LocalSession()->NeedsRepair);
  }
  // The silent session must not have changed the mark, or the second half would have nothing left
  // to repair.
  EXPECT_EQ(StateOnDisk(), kTesStateCommitting);
  FDatabase = MakeDatabase("dbZindo");
  bool before = false;
  FDatabase->BeforeRepair = [&](TTesDatabase&) { before = true; };
  FDatabase->SetConnected(true);
  EXPECT_TRUE(before);
  EXPECT_FALSE(FDatabase->LocalSession()->NeedsRepair);
  EXPECT_EQ(StoredCompanies(), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));
}

TEST_F(Repair, AnsweringNoLeavesTheFileAsItIs) {
  FDatabase = MakeDatabase("dbZindo");
  FDatabase->OnNeedRepair = [](TTesDatabase&, bool& repair) { repair = false; };
  FDatabase->SetConnected(true);
  // Refusing the repair does not refuse the connection: the flag stays set and the rows can still
  // be read.
  EXPECT_TRUE(FDatabase->LocalSession()->NeedsRepair);
  EXPECT_EQ(StoredCompanies(), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));
}

TEST_F(Repair, AFailedCopyDeletesTheTmpFileAndLeavesTheOriginalUntouched) {
  const std::vector<uint8_t> original = testing::ReadAll(File());
  FDatabase = MakeDatabase("dbZindo");
  bool sawCopy = false;
  FDatabase->OnRepairProgress = [&](TTesDatabase&, int percent, bool& abort) {
    // Every report overwrites the flag, so what counts is the last one, at 100 percent, when the
    // copy must exist. Aborting only there tests the latest moment at which the original can still
    // be kept.
    sawCopy = std::filesystem::exists(File() + ".tmp");
    abort = percent == 100;
  };
  // An abort comes back as the returned text, and an empty text means success; calling it on an
  // open database raises instead.
  EXPECT_EQ(FDatabase->RepairDatabase(), "Operation aborted");
  EXPECT_TRUE(sawCopy);
  EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"zindo_db.tdb"});
  // Compares the whole file byte by byte, so even the unfinished-commit mark must still be there.
  EXPECT_EQ(testing::ReadAll(File()), original);

  // A compact that completes puts a sound file in the original's place.
  EXPECT_EQ(FDatabase->CompactDatabase(), "");
  EXPECT_EQ(StateOnDisk(), kTesStateConsistent);
  EXPECT_EQ(MessageOf([&] {
              FDatabase->SetConnected(true);
              FDatabase->RepairDatabase();
            }),
            "Cannot perform this operation on an open database");
  EXPECT_EQ(StoredCompanies(), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));
}

// The copy carries BLOB and memo values into its own pages.
TEST_F(Repair, TheCopyCarriesMemoValues) {
  // The three values cover a short text, a long one of 30000 characters and an empty one.
  const std::string body(30000, 'n');
  {
    FDatabase = MakeDatabase("dbZindo");
    // Without silent mode, connecting would repair the marked file at once, before the notes
    // exist.
    FDatabase->SetSilentMode(true);
    FDatabase->SetConnected(true);
    TTesTable notes;
    notes.SetDatabaseName("dbZindo");
    notes.SetTableName("Notes");
    notes.FieldDefs().Add("id", framework::ftAutoInc);
    notes.FieldDefs().Add("body", framework::ftMemo);
    notes.CreateTable();
    notes.Open();
    for (const std::string& text : {std::string("short"), body, std::string()}) {
      notes.Append();
      notes.FieldByName("body").SetAsString(text);
      notes.Post();
    }
    // The table is closed by hand because the object itself outlives the database released on the
    // next line.
    notes.Close();
    FDatabase.reset();
  }
  FDatabase = MakeDatabase("dbZindo");
  // Runs before SetConnected, since a repair needs the database closed.
  EXPECT_EQ(FDatabase->RepairDatabase(), "");
  EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"zindo_db.tdb"});
  FDatabase->SetConnected(true);
  TTesTable notes;
  notes.SetDatabaseName("dbZindo");
  notes.SetTableName("Notes");
  notes.Open();
  std::vector<std::string> read;
  for (notes.First(); !notes.Eof(); notes.Next()) {
    // Shows null as a word of its own: the empty text posted third reads back as null, not as an
    // empty string.
    read.push_back(notes.FieldByName("body").IsNull() ? "NULL" : notes.FieldByName("body").AsString());
  }
  EXPECT_EQ(read, (std::vector<std::string>{"short", body, "NULL"}));
}

}  // namespace
}  // namespace engine::datasets_test
