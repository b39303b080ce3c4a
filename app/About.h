// TfrmAbout: the about window: the program's name, its edition
// ("Single-User Version 1.0", or "Multi-User Version 1.0" for a database in
// multi-user mode, which the program never uses), the maker's web address as a
// link that opens the site, the maker's notice and "Close". Its labels take the
// caption colour; it has no translated texts.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TfrmAbout;
}

namespace app {

inline constexpr const char* kMakerAddress = "https://www.marvane.example/";

class TfrmAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmAbout(bool multiUser, QWidget* parent = nullptr);
  ~TfrmAbout() override;

 private:
  std::unique_ptr<Ui::TfrmAbout> ui;
};

// Opens the about window modally and releases it afterwards.
void ShowAbout(bool multiUser, QWidget* parent);

}  // namespace app
