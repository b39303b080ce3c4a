// TTaskDialog: the program's message dialog: a title, a main instruction in
// larger type, a content text below it, an icon (question or information) and
// command-link buttons (QCommandLinkButton) numbered from 100 in the order
// added; a button whose text is empty is not added and takes no number. The
// default button is 100; Escape or the window's close button ends the dialog
// with 0 (IDCANCEL's place: "no" for every caller). With no custom button the
// dialog shows a plain "OK" push button that returns 1.
//
// Exec returns the number of the button that closed it. Tests answer without a
// display through SetAnswerHook: while set, Exec calls it instead of showing
// the dialog; an empty hook shows the dialog again.
//
// The buttons' object names are "CommandLink100", "CommandLink101", ... and
// "OkButton", the labels' "Instruction" and "Content", the icon's "Icon".
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

namespace platform {

enum class TTaskDialogIcon { Information, Question };

struct TTaskDialogRequest {
  std::string Title;
  std::string Instruction;
  std::string Content;
  std::vector<std::string> Buttons;  // shown as command links, 100 upwards
  TTaskDialogIcon Icon = TTaskDialogIcon::Information;
};

class TTaskDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kFirstButton = 100;
  static constexpr int kOk = 1;
  static constexpr int kCancelled = 0;

  explicit TTaskDialog(const TTaskDialogRequest& request, QWidget* parent = nullptr);
  int Result() const { return FResult; }

  // Shows the dialog modally and returns the button number.
  static int Exec(const TTaskDialogRequest& request, QWidget* parent = nullptr);
  using TAnswerHook = std::function<int(const TTaskDialogRequest&)>;
  static void SetAnswerHook(TAnswerHook hook);

  void done(int result) override;

 private:
  int FResult = kCancelled;
};

}  // namespace platform
