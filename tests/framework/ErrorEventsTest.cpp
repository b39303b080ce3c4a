// The error events of edit, post and delete with their actions, driven the way
// the address book's data module drives them: a busy cursor around every record
// operation, handlers that branch on the engine's record-operation code, retry
// after a "yes" to a locked question, abort otherwise.
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "MemoryDataSet.h"
#include "engine/common/Exception.h"
#include "framework/DataSet.h"

namespace zindo_test {
namespace {

using namespace framework;

// The address tests change this field, so its value shows whether a typed, stored or other user's
// value is current.
std::string Place(TDataSet& d) { return d.FieldByName("place").AsString(); }

// Runs op (edit, post or delete) on a dataset with one changed field prepared.
void RunOperation(TMemoryDataSet& d, TOperation op) {
  // Post needs an edit first. Failures are queued per operation and runs counted per operation, so
  // that Edit neither uses up a failure meant for Post nor adds to its count.
  switch (op) {
    case TOperation::Edit: d.Edit(); break;
    case TOperation::Post:
      d.Edit();
      d.FieldByName("place").SetAsString("typed");
      d.Post();
      break;
    case TOperation::Delete: d.Delete(); break;
  }
}

// The event is returned by reference so that a test can assign a handler to whichever event
// belongs to the operation.
TDataSet::TErrorEvent& EventOf(TDataSet& d, TOperation op) {
  return op == TOperation::Edit ? d.OnEditError : op == TOperation::Post ? d.OnPostError : d.OnDeleteError;
}

const char* OpName(TOperation op) {
  return op == TOperation::Edit ? "edit" : op == TOperation::Post ? "post" : "delete";
}

TEST(DataSetErrorEvents, RetryRepeatsTheOperationUntilItSucceeds) {
  for (const TOperation op : {TOperation::Edit, TOperation::Post, TOperation::Delete}) {
    auto table = ContactTable({"a", "b"});
    TMemoryDataSet data(table);
    data.Open();
    // Two queued failures and then a success make three runs and two handler calls.
    data.FailNext(op, engine::trrTableLocked, 2);
    std::vector<int32_t> codes;
    EventOf(data, op) = [&](TDataSet& d, EDatabaseError& e, TDataAction& action) {
      EXPECT_EQ(&d, &data);
      auto* engineError = dynamic_cast<engine::ETesEngineError*>(&e);
      // On a wrong error type this leaves the handler with the action still at fail, so the
      // operation ends and is not retried.
      ASSERT_NE(engineError, nullptr);
      codes.push_back(engineError->ErrorCode());
      action = daRetry;
    };
    RunOperation(data, op);
    EXPECT_EQ(codes, (std::vector<int32_t>{-13, -13})) << OpName(op);
    EXPECT_EQ(data.Runs(op), 3) << OpName(op);
    if (op == TOperation::Edit) {
      EXPECT_EQ(data.State(), dsEdit);
    } else if (op == TOperation::Post) {
      EXPECT_EQ(Place(data), "typed");
    } else {
      EXPECT_EQ(table->Rows.size(), 1u);
    }
  }
}

TEST(DataSetErrorEvents, AbortEndsSilentlyAndKeepsTheDatasetAsItWas) {
  for (const TOperation op : {TOperation::Edit, TOperation::Post, TOperation::Delete}) {
    auto table = ContactTable({"a", "b"});
    TMemoryDataSet data(table);
    data.Open();
    // More failures are queued than the test uses. Exactly one run shows that abort stops the
    // repetition at once.
    data.FailNext(op, engine::trrRecordLocked, 5);
    int calls = 0;
    EventOf(data, op) = [&](TDataSet&, EDatabaseError&, TDataAction& action) {
      ++calls;
      action = daAbort;
    };
    EXPECT_THROW(RunOperation(data, op), EAbort) << OpName(op);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(data.Runs(op), 1);
    // A failed post stays in edit with the user's values, so it can be retried
    // or cancelled; a failed edit or delete stays in browse on its record.
    EXPECT_EQ(data.State(), op == TOperation::Post ? dsEdit : dsBrowse) << OpName(op);
    EXPECT_EQ(Place(data), op == TOperation::Post ? "typed" : "Pa") << OpName(op);
    EXPECT_EQ(table->Rows.size(), 2u);
    // The typed value lives only in the dataset's edit buffer. The stored row keeps "Pa" in all
    // three cases.
    EXPECT_EQ(table->Rows[0].Values[2], std::optional<std::string>("Pa"));
  }
}

TEST(DataSetErrorEvents, FailOrNoHandlerPassesTheEngineErrorOn) {
  // Having no handler and having one that leaves the action alone must end the same way, with the
  // engine error reaching the caller, code and text intact.
  for (const bool withHandler : {false, true}) {
    for (const TOperation op : {TOperation::Edit, TOperation::Post, TOperation::Delete}) {
      TMemoryDataSet data(ContactTable({"a"}));
      data.Open();
      data.FailNext(op, engine::trrRecordLocked);
      int calls = 0;
      if (withHandler) {
        EventOf(data, op) = [&](TDataSet&, EDatabaseError&, TDataAction& action) {
          ++calls;
          EXPECT_EQ(action, daFail);  // the action starts as fail
        };
      }
      try {
        RunOperation(data, op);
        ADD_FAILURE() << OpName(op);
      } catch (const engine::ETesEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), -12);
        EXPECT_STREQ(e.what(), "Tessaral Engine Error # -12 Record is locked");
      }
      EXPECT_EQ(calls, withHandler ? 1 : 0);
    }
  }
}

TEST(DataSetErrorEvents, OnlyDatabaseErrorsReachTheEvent) {
  TMemoryDataSet data(ContactTable({"a"}));
  data.Open();
  // This error is not an EDatabaseError, so it must pass the event by. The handler below always
  // asks for a retry, which would repeat without end if the error ever reached it.
  data.OnRun = [](TOperation) { throw std::runtime_error("disk on fire"); };
  int calls = 0;
  data.OnEditError = [&](TDataSet&, EDatabaseError&, TDataAction& action) {
    ++calls;
    action = daRetry;
  };
  EXPECT_THROW(data.Edit(), std::runtime_error);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(data.State(), dsBrowse);
}

TEST(DataSetErrorEvents, APostConflictFailsTheSameWayOnRetry) {
  auto table = ContactTable({"a"});
  TMemoryDataSet mine(table);
  TMemoryDataSet theirs(table);
  mine.Open();
  theirs.Open();
  // This edit starts before the other dataset posts, so its starting copy is out of date by the
  // time it posts itself.
  mine.Edit();
  mine.FieldByName("place").SetAsString("mine");
  theirs.Edit();
  theirs.FieldByName("place").SetAsString("theirs");
  theirs.Post();

  std::vector<int32_t> codes;
  mine.OnPostError = [&](TDataSet&, EDatabaseError& e, TDataAction& action) {
    codes.push_back(dynamic_cast<engine::ETesEngineError&>(e).ErrorCode());
    // The size is read after the push: the first failure gives 1 and retries, the second gives 2
    // and aborts.
    action = codes.size() < 2 ? daRetry : daAbort;
  };
  EXPECT_THROW(mine.Post(), EAbort);
  // The edit-start copy is kept, so the retry compares against the same start.
  EXPECT_EQ(codes, (std::vector<int32_t>{-4, -4}));
  EXPECT_EQ(mine.State(), dsEdit);
  EXPECT_EQ(Place(mine), "mine");
  // Cancel drops the typed value and leaves edit. Refresh then reads what the other dataset
  // stored.
  mine.Cancel();
  mine.Refresh();
  EXPECT_EQ(Place(mine), "theirs");
}

TEST(DataSetErrorEvents, ConflictCodesBetweenTwoDatasets) {
  struct TCase {
    TOperation Op;
    bool OtherDeletes;  // else the other dataset changes the record
    int32_t Code;
  };
  // The code depends on both the operation and what the other side did: an edit gives -4 for a
  // changed record and -6 for a deleted one, a delete gives -5 and -7.
  const std::vector<TCase> cases = {
      {TOperation::Edit, false, -4},
      {TOperation::Edit, true, -6},
      {TOperation::Delete, false, -5},
      {TOperation::Delete, true, -7},
  };
  for (const TCase& c : cases) {
    auto table = ContactTable({"a", "b"});
    TMemoryDataSet mine(table);
    TMemoryDataSet theirs(table);
    mine.Open();
    theirs.Open();
    // Both datasets were opened before this point, so "mine" still holds the first record as it
    // was when read, and the change made here is what its operation runs into.
    if (c.OtherDeletes) {
      theirs.Delete();
    } else {
      theirs.Edit();
      theirs.FieldByName("place").SetAsString("theirs");
      theirs.Post();
    }
    int32_t seen = 0;
    EventOf(mine, c.Op) = [&](TDataSet& d, EDatabaseError& e, TDataAction& action) {
      seen = dynamic_cast<engine::ETesEngineError&>(e).ErrorCode();
      action = daAbort;
      // The program refreshes: close and open again.
      d.Close();
      // The handler may reopen the dataset because it asked for abort. The failed operation does
      // nothing more to it, and the state stays browse on fresh data.
      d.Open();
    };
    EXPECT_THROW(RunOperation(mine, c.Op), EAbort);
    EXPECT_EQ(seen, c.Code) << OpName(c.Op) << c.OtherDeletes;
    EXPECT_EQ(mine.State(), dsBrowse);
    EXPECT_EQ(mine.RecordCount(), c.OtherDeletes ? 1 : 2);
    // After a deletion the first record is "b" with place "Pb". After a change it is still the
    // first one, now with "theirs".
    EXPECT_EQ(Place(mine), c.OtherDeletes ? "Pb" : "theirs");
  }
}

TEST(DataSetErrorEvents, RetryAfterTheHandlerClosedTheDatasetIsAnAbort) {
  for (const TOperation op : {TOperation::Edit, TOperation::Post, TOperation::Delete}) {
    auto table = ContactTable({"a"});
    TMemoryDataSet data(table);
    data.Open();
    data.FailNext(op, engine::trrRecordLocked, 3);
    EventOf(data, op) = [](TDataSet& d, EDatabaseError&, TDataAction& action) {
      // Closing takes away the record the retry would work on, so the request is turned into
      // EAbort and the run count stays at 1.
      d.Close();
      action = daRetry;
    };
    EXPECT_THROW(RunOperation(data, op), EAbort) << OpName(op);
    EXPECT_EQ(data.Runs(op), 1) << OpName(op);
    EXPECT_FALSE(data.Active());
    EXPECT_EQ(table->Rows.size(), 1u);
  }
}

// The data module's hooks and handlers: the busy cursor and the questions.
class TContactModule {
 public:
  // The hooks capture this, so the module must stay alive at the same address for as long as the
  // dataset runs record operations.
  explicit TContactModule(TMemoryDataSet& query) {
    auto begin = [this](TDataSet&) { BeginBusy(); };
    auto end = [this](TDataSet&) { EndBusy(); };
    query.BeforeEdit = query.BeforePost = query.BeforeDelete = begin;
    query.AfterEdit = query.AfterPost = query.AfterDelete = end;
    query.OnEditError = query.OnPostError =
        query.OnDeleteError = [this](TDataSet& d, EDatabaseError& e, TDataAction& action) { Handle(d, e, action); };
  }

  // True from the before-hook until either the after-hook or the error handler clears it.
  bool Busy = false;
  int BusyBegins = 0;
  // Replies are used from the front, and an empty queue counts as "no", so a test without replies
  // cannot retry forever.
  std::deque<bool> Answers;  // the user's replies to "try again?"
  // Each failure that reaches the handler adds one message.
  std::vector<std::string> Shown;

 private:
  void BeginBusy() {
    Busy = true;
    ++BusyBegins;
  }
  void EndBusy() { Busy = false; }

  void Handle(TDataSet&, EDatabaseError& e, TDataAction& action) {
    EndBusy();  // the after-hook does not run when the operation fails
    // Abort is the default, and only a "yes" to a locked question changes it, so the other
    // branches need only add their message.
    action = daAbort;
    auto* engineError = dynamic_cast<engine::ETesEngineError*>(&e);
    // Database errors from outside the engine get code 0, which matches no branch below and so
    // shows their full text.
    const int32_t code = engineError ? engineError->ErrorCode() : 0;
    if (code == -13 || code == -12) {
      Shown.push_back(code == -13 ? "The table is locked." : "The record is locked.");
      // The reply is read before it is removed, and both steps check for an empty queue, where
      // front and pop_front are undefined.
      const bool yes = !Answers.empty() && Answers.front();
      if (!Answers.empty()) Answers.pop_front();
      if (yes) {
        // The cursor was switched off on entry, so it has to go on again for the repeated run. The
        // after-hook or the next failure ends it.
        BeginBusy();
        action = daRetry;
      }
    } else if (code == -8) {
      // The pointer cannot be null here, because the code would then be 0. ErrorText leaves out
      // the engine prefix and number that what() includes.
      Shown.push_back(engineError->ErrorText() + ".");
    } else {
      Shown.push_back(e.what());
    }
  }
};

TEST(DataSetErrorEvents, DataModuleAnswersLockedQuestionsAndRestoresTheCursor) {
  struct TCase {
    TOperation Op;
    int32_t Code;
    int Failures;
    std::deque<bool> Answers;
    bool Done;  // the operation finally succeeded
    int Runs;
  };
  // In the second case the delete fails, the "yes" repeats it, it fails again and the "no" ends
  // it: two runs, two messages, nothing deleted. In the fourth, three "yes" replies lead to a
  // fourth run that succeeds.
  const std::vector<TCase> cases = {
      {TOperation::Delete, -13, 1, {true}, true, 2}, {TOperation::Delete, -12, 2, {true, false}, false, 2},
      {TOperation::Edit, -12, 1, {false}, false, 1}, {TOperation::Edit, -13, 3, {true, true, true}, true, 4},
      {TOperation::Post, -13, 1, {true}, true, 2},   {TOperation::Post, -8, 1, {}, false, 1},
  };
  for (const TCase& c : cases) {
    auto table = ContactTable({"a", "b"});
    TMemoryDataSet query(table);
    query.Open();
    TContactModule module(query);
    module.Answers = c.Answers;
    query.FailNext(c.Op, c.Code, c.Failures);
    bool aborted = false;
    try {
      RunOperation(query, c.Op);
    } catch (const EAbort&) {
      aborted = true;
    }
    const std::string label = std::string(OpName(c.Op)) + " " + std::to_string(c.Code);
    EXPECT_EQ(aborted, !c.Done) << label;
    // The cursor must be off on both paths: the after-hook clears it on success, the handler on
    // failure.
    EXPECT_FALSE(module.Busy) << label;
    EXPECT_EQ(query.Runs(c.Op), c.Runs) << label;
    // Each failed run shows one message. Three failures and four runs give 3, while one failure
    // answered with "no" gives one run and 1.
    EXPECT_EQ(static_cast<int>(module.Shown.size()), std::min(c.Failures, c.Runs)) << label;
    if (c.Op == TOperation::Delete) {
      EXPECT_EQ(table->Rows.size(), c.Done ? 1u : 2u) << label;
    }
    if (c.Op == TOperation::Post) {
      // A constraint failure leaves the record in edit for the user to correct.
      EXPECT_EQ(query.State(), c.Done ? dsBrowse : dsEdit) << label;
      EXPECT_EQ(table->Rows[0].Values[2], std::optional<std::string>(c.Done ? "typed" : "Pa")) << label;
    }
  }
}

TEST(DataSetErrorEvents, ConstraintTextIsShownWithAFullStop) {
  TMemoryDataSet query(ContactTable({"a"}));
  query.Open();
  TContactModule module(query);
  query.FailNext(TOperation::Post, engine::trrConstraintFailed);
  EXPECT_THROW(RunOperation(query, TOperation::Post), EAbort);
  // A wrong count ends the test here, because the next line reads the first message.
  ASSERT_EQ(module.Shown.size(), 1u);
  EXPECT_EQ(module.Shown[0], "Constraint 'C' violated - Native error: 30026.");
  EXPECT_EQ(query.State(), dsEdit);
  // Corrected and posted again, it goes through.
  query.Post();
  // The failed post kept the dataset in edit, so the second Post needed no new Edit and stored the
  // value typed the first time.
  EXPECT_EQ(query.State(), dsBrowse);
  EXPECT_EQ(Place(query), "typed");
}

}  // namespace
}  // namespace zindo_test
