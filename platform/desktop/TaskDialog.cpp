// The task dialog, laid out as the desktop's own message boxes are: the
// style's message icon at the top left, beside it the instruction in a larger,
// semi-bold face, the content below it, and under both the command links, one
// per row, indented to the text. All results go through done(), so FResult is
// what exec() returns on every path (button, Enter, Escape, close button).
#include "platform/desktop/TaskDialog.h"

#include <algorithm>

#include <QCommandLinkButton>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace platform {

namespace {

TTaskDialog::TAnswerHook& AnswerHook() {
  static TTaskDialog::TAnswerHook hook;
  return hook;
}

QStyle::StandardPixmap IconPixmap(TTaskDialogIcon icon) {
  return icon == TTaskDialogIcon::Question ? QStyle::SP_MessageBoxQuestion : QStyle::SP_MessageBoxInformation;
}

}  // namespace

TTaskDialog::TTaskDialog(const TTaskDialogRequest& request, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromStdString(request.Title));
  setModal(true);

  auto* layout = new QHBoxLayout(this);
  layout->setSpacing(style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing) * 2);

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("Icon"));
  const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(style()->standardIcon(IconPixmap(request.Icon), nullptr, this).pixmap(iconSize, iconSize));
  icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  layout->addWidget(icon, 0, Qt::AlignTop);

  auto* column = new QVBoxLayout;
  layout->addLayout(column, 1);

  auto* instruction = new QLabel(QString::fromStdString(request.Instruction), this);
  instruction->setObjectName(QStringLiteral("Instruction"));
  QFont instructionFont = instruction->font();
  instructionFont.setPointSizeF(instructionFont.pointSizeF() * 1.3);
  instructionFont.setWeight(QFont::DemiBold);
  instruction->setFont(instructionFont);
  instruction->setWordWrap(true);
  instruction->setTextFormat(Qt::PlainText);
  instruction->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Wide enough for a short instruction on one line, wrapping a long one at
  // about sixty characters, as the desktop's message boxes do.
  const QFontMetrics metrics(instructionFont);
  const int oneLine = metrics.horizontalAdvance(instruction->text()) + metrics.averageCharWidth();
  instruction->setMinimumWidth(std::clamp(oneLine, 320, std::max(320, metrics.averageCharWidth() * 60)));
  column->addWidget(instruction);

  if (!request.Content.empty()) {
    auto* content = new QLabel(QString::fromStdString(request.Content), this);
    content->setObjectName(QStringLiteral("Content"));
    content->setWordWrap(true);
    content->setTextFormat(Qt::PlainText);
    content->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(content);
  }
  column->addSpacing(style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing));

  int number = kFirstButton;
  for (const std::string& text : request.Buttons) {
    if (text.empty()) continue;
    auto* button = new QCommandLinkButton(QString::fromStdString(text), this);
    button->setObjectName(QStringLiteral("CommandLink%1").arg(number));
    button->setAutoDefault(false);
    if (number == kFirstButton) {
      button->setDefault(true);
      button->setFocus();
    }
    connect(button, &QCommandLinkButton::clicked, this, [this, number] { done(number); });
    column->addWidget(button);
    ++number;
  }
  if (number == kFirstButton) {
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    QPushButton* ok = box->button(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("OkButton"));
    ok->setDefault(true);
    ok->setFocus();
    connect(ok, &QPushButton::clicked, this, [this] { done(kOk); });
    column->addWidget(box);
  }
  column->addStretch();
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TTaskDialog::done(int result) {
  FResult = result;
  QDialog::done(result);
}

int TTaskDialog::Exec(const TTaskDialogRequest& request, QWidget* parent) {
  if (const TAnswerHook& hook = AnswerHook()) return hook(request);
  TTaskDialog dialog(request, parent);
  dialog.exec();
  return dialog.Result();
}

void TTaskDialog::SetAnswerHook(TAnswerHook hook) { AnswerHook() = std::move(hook); }

}  // namespace platform
