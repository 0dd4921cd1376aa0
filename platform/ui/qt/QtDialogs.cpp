/*
 * Builds modal Qt dialogs from the model's requests and turns the answers back into the model's
 * terms. QtMessageBox makes one button per requested result and maps the clicked button back to
 * its result. QtExecuteDialog chooses by the request's kind: colour, font and input dialogs are
 * run in place, file, folder and print dialogs by their helpers. The request carries data both
 * ways: its fields fill the dialog first and take the user's choice after acceptance, so a
 * cancelled dialog leaves the request as it came.
 */
#include "platform/ui/qt/QtDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/rtl/Files.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/qt/QtConvert.h"

namespace qd4 {

namespace {

struct TButtonKind {
  TModalResult Result;
  QMessageBox::StandardButton Button;
};
const TButtonKind kButtons[] = {
    {mrOk, QMessageBox::Ok},           {mrCancel, QMessageBox::Cancel},    {mrAbort, QMessageBox::Abort},
    {mrRetry, QMessageBox::Retry},     {mrIgnore, QMessageBox::Ignore},    {mrYes, QMessageBox::Yes},
    {mrNo, QMessageBox::No},           {mrClose, QMessageBox::Close},      {mrHelp, QMessageBox::Help},
    {mrTryAgain, QMessageBox::Retry},  {mrContinue, QMessageBox::Ignore},  {mrAll, QMessageBox::YesToAll},
    {mrNoToAll, QMessageBox::NoToAll}, {mrYesToAll, QMessageBox::YesToAll}};

// The modal widget comes first, so a box raised from within a dialog is owned by that dialog and
// not by the window beneath it. With no active window the result is null and the dialog has no
// parent.
QWidget* Owner() {
  return QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
}

QMessageBox::Icon IconOf(const UnicodeString& s) {
  if (s == u"warning") return QMessageBox::Warning;
  if (s == u"error") return QMessageBox::Critical;
  if (s == u"information") return QMessageBox::Information;
  if (s == u"confirmation") return QMessageBox::Question;
  return QMessageBox::NoIcon;
}

// Qt's captions for the results Qt has no button of its own for.
QString CaptionOf(TModalResult r) {
  switch (r) {
    case mrTryAgain: return QStringLiteral("Try Again");
    case mrContinue: return QStringLiteral("Continue");
    case mrAll: return QStringLiteral("All");
    // An empty caption sends QtMessageBox to kButtons for a standard button.
    default: return {};
  }
}

}  // namespace

TModalResult QtMessageBox(const TMessageBoxRequest& r) {
  QMessageBox box(IconOf(r.Icon), ToQt(r.Caption), ToQt(r.Text), QMessageBox::NoButton, Owner());
  // Pairs each button with its result. After exec the clicked button is searched here by pointer,
  // because the value exec returns is opaque for buttons added with a caption of their own.
  std::vector<std::pair<QAbstractButton*, TModalResult>> made;
  for (TModalResult b : r.Buttons) {
    QAbstractButton* button = nullptr;
    QString caption = CaptionOf(b);
    // The own caption is tried before kButtons, so mrTryAgain reads "Try Again" and not Qt's
    // "Retry".
    if (!caption.isEmpty()) {
      button = box.addButton(caption, QMessageBox::AcceptRole);
    } else {
      for (const TButtonKind& k : kButtons)
        if (k.Result == b) button = box.addButton(k.Button);
    }
    // A result found in neither place still gets a button, labelled with its number: 1000 would
    // read "1000".
    if (!button) button = box.addButton(QString::number(b), QMessageBox::AcceptRole);
    made.emplace_back(button, b);
    if (b == r.Default) box.setDefaultButton(qobject_cast<QPushButton*>(button));
    // Escape and the window's close box count as a click on this button, so they reach the loop
    // below like an ordinary press.
    if (b == r.Cancel) box.setEscapeButton(button);
  }
  // This button is not entered in made, so pressing it falls through to the last return.
  if (made.empty()) box.addButton(QMessageBox::Ok);
  box.exec();
  for (auto& [button, result] : made)
    if (box.clickedButton() == button) return result;
  // Reached when the clicked button has no entry in made. The cancel answer wins, and the default
  // answer stands in when there is none.
  return r.Cancel != mrNone ? r.Cancel : r.Default;
}

// Walks the filter two parts at a time, a name and its masks. For "Text|*.txt;*.log|All|*.*" the
// first bar is at 4 and the next at 16, so the masks are "*.txt;*.log" and i moves to 17. The
// result is "Text (*.txt *.log);;All (*.*)". An empty filter gives an empty string.
UnicodeString QtFileFilter(const UnicodeString& filter) {
  UnicodeString out;
  size_t i = 0;
  while (i < filter.size()) {
    size_t bar = filter.find(u'|', i);
    UnicodeString name = filter.substr(i, bar == UnicodeString::npos ? UnicodeString::npos : bar - i);
    UnicodeString masks;
    if (bar != UnicodeString::npos) {
      size_t next = filter.find(u'|', bar + 1);
      masks = filter.substr(bar + 1, next == UnicodeString::npos ? UnicodeString::npos : next - bar - 1);
      i = next == UnicodeString::npos ? filter.size() : next + 1;
    } else {
      // A last part without a bar serves as name and masks both: "*.txt" becomes "*.txt (*.txt)".
      masks = name;
      i = filter.size();
    }
    // Qt separates masks by spaces and whole filters by ";;", so the model's semicolons are turned
    // into spaces.
    for (char16_t& c : masks)
      if (c == u';') c = u' ';
    // Qt reads the masks from the last brackets of a name: drop those the name carries.
    for (char16_t& c : name)
      if (c == u'(' || c == u')') c = u' ';
    if (!out.empty()) out += u";;";
    out += name + u" (" + masks + u")";
  }
  return out;
}

namespace {

bool FileDialog(TDialogRequest& r) {
  bool opening = r.Kind == dkOpen || r.Kind == dkOpenPicture;
  QFileDialog d(Owner(), ToQt(r.Title), ToQt(r.InitialDir));
  d.setAcceptMode(opening ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  // Multiple selection is tested first and so decides when both options are set; ExistingFiles
  // asks for existing files anyway. Saving takes AnyFile because its target may be new.
  if (opening)
    d.setFileMode((r.Options & ofAllowMultiSelect) ? QFileDialog::ExistingFiles
                  : (r.Options & ofFileMustExist)  ? QFileDialog::ExistingFile
                                                   : QFileDialog::AnyFile);
  else d.setFileMode(QFileDialog::AnyFile);
  if (!(r.Options & ofOverwritePrompt)) d.setOption(QFileDialog::DontConfirmOverwrite);
  QString filter = ToQt(QtFileFilter(r.Filter));
  QStringList filters = filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
  if (!filters.isEmpty()) {
    d.setNameFilters(filters);
    // The request counts filters from 1 and Qt's list from 0. With three filters, a FilterIndex of
    // 0 selects entry 0 and a FilterIndex of 7 selects entry 2.
    int index = std::clamp(r.FilterIndex, 1, int(filters.size())) - 1;
    d.selectNameFilter(filters[index]);
  }
  if (!r.DefaultExt.empty()) d.setDefaultSuffix(ToQt(r.DefaultExt));
  if (!r.FileName.empty()) d.selectFile(ToQt(r.FileName));
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return false;
  r.Files.clear();
  for (const QString& f : d.selectedFiles()) r.Files.push_back(FromQt(f));
  r.FileName = r.Files.front();
  r.FilterIndex = int32_t(filters.indexOf(d.selectedNameFilter()) + 1);
  // indexOf answers -1 when the selected filter is not in the list, as when there are no filters,
  // which makes the index 0 here; it is raised to 1 to stay in the request's range.
  if (r.FilterIndex <= 0) r.FilterIndex = 1;
  return true;
}

// Qt's folder chooser; a folder outside the root, or one that does not
// exist when the script asks for that, is refused and the chooser shown again.
bool FolderDialog(TDialogRequest& r) {
  // The first round starts in the requested folder, or in the root when none is given; a later
  // round starts in the folder just refused.
  QString start = ToQt(r.Directory.empty() ? r.Root : r.Directory);
  for (;;) {
    QFileDialog d(Owner(), ToQt(r.Title), start);
    d.setFileMode(QFileDialog::Directory);
    d.setAcceptMode(QFileDialog::AcceptOpen);
    if (!(r.Options & sdShowFiles)) d.setOption(QFileDialog::ShowDirsOnly);
    // ReadOnly also takes away the dialog's means to create folders.
    if (!(r.Options & sdNewFolder)) d.setOption(QFileDialog::ReadOnly);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return false;
    const UnicodeString chosen = FromQt(d.selectedFiles().front());
    UnicodeString refusal;
    // The root is checked first, so a folder that is both outside it and missing is refused for
    // being outside.
    if (!DirectoryWithin(chosen, r.Root)) refusal = u"Choose a folder inside " + r.Root;
    else if ((r.Options & sdValidateDir) && !DirectoryExists(chosen))
      refusal = u"The folder " + chosen + u" does not exist";
    if (refusal.empty()) {
      r.Directory = chosen;
      return true;
    }
    QMessageBox::warning(Owner(), ToQt(r.Title), ToQt(refusal));
    start = ToQt(chosen);
  }
}

// Serves both dkPrint and dkPrinterSetup. The setup form shows just the copies, so the page range
// and the file choice are laid out and read back for dkPrint alone.
bool PrintDialog(TDialogRequest& r) {
  QDialog d(Owner());
  d.setWindowTitle(r.Title.empty() ? QStringLiteral("Print") : ToQt(r.Title));
  auto* form = new QFormLayout;
  auto* copies = new QSpinBox;
  copies->setRange(1, 9999);
  copies->setValue(std::max(1, r.Copies));
  form->addRow(QStringLiteral("Copies"), copies);
  auto* all = new QRadioButton(QStringLiteral("All pages"));
  auto* pages = new QRadioButton(QStringLiteral("Pages"));
  auto* from = new QSpinBox;
  auto* to = new QSpinBox;
  // A MaxPage of 0 or less means no upper limit and gives 9999, and hi is kept from falling below
  // lo. MinPage 1 with MaxPage 0 gives 1 to 9999; MinPage 5 with MaxPage 3 gives 5 to 5.
  int lo = std::max(0, r.MinPage), hi = std::max(lo, r.MaxPage > 0 ? r.MaxPage : 9999);
  from->setRange(lo, hi);
  to->setRange(lo, hi);
  // A spin box clamps its value to its range, so the ranges have to be set before the values. A
  // FromPage of 0 in a range from 1 shows as 1 and is returned as 1.
  from->setValue(r.FromPage);
  to->setValue(r.ToPage);
  (r.PrintRange == prPageNums ? pages : all)->setChecked(true);
  auto* file = new QCheckBox(QStringLiteral("Print to file"));
  file->setChecked(r.PrintToFile);
  if (r.Kind == dkPrint) {
    form->addRow(all);
    form->addRow(pages);
    form->addRow(QStringLiteral("From"), from);
    form->addRow(QStringLiteral("To"), to);
    form->addRow(file);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  // A layout installed on d makes d the parent of the widgets laid out in it, so they are
  // destroyed with it.
  auto* lay = new QVBoxLayout(&d);
  lay->addLayout(form);
  lay->addWidget(buttons);
  if (d.exec() != QDialog::Accepted) return false;
  r.Copies = copies->value();
  if (r.Kind == dkPrint) {
    r.PrintRange = pages->isChecked() ? prPageNums : prAllPages;
    r.FromPage = from->value();
    r.ToPage = to->value();
    r.PrintToFile = file->isChecked();
  }
  return true;
}

}  // namespace

// A kind that no case handles answers false, just as a cancelled dialog does.
bool QtExecuteDialog(TDialogRequest& r) {
  switch (r.Kind) {
    case dkOpen:
    case dkSave:
    case dkOpenPicture:
    case dkSavePicture: return FileDialog(r);
    case dkColor: {
      QColorDialog d(ToQt(r.Color), Owner());
      if (!r.Title.empty()) d.setWindowTitle(ToQt(r.Title));
      if (d.exec() != QDialog::Accepted) return false;
      QColor c = d.selectedColor();
      r.Color = RGB(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
      return true;
    }
    case dkFont: {
      QFont f(ToQt(r.FontName));
      // Qt takes only point sizes above 0, so a smaller FontSize is shown as 1.
      f.setPointSize(std::max(1, r.FontSize));
      f.setBold(r.FontStyle & fsBold);
      f.setItalic(r.FontStyle & fsItalic);
      f.setUnderline(r.FontStyle & fsUnderline);
      f.setStrikeOut(r.FontStyle & fsStrikeOut);
      QFontDialog d(f, Owner());
      if (!r.Title.empty()) d.setWindowTitle(ToQt(r.Title));
      if (d.exec() != QDialog::Accepted) return false;
      QFont s = d.selectedFont();
      r.FontName = FromQt(s.family());
      // pointSize is -1 for a font measured in pixels; the request then keeps its former size.
      r.FontSize = s.pointSize() > 0 ? s.pointSize() : r.FontSize;
      r.FontStyle = (s.bold() ? fsBold : 0) | (s.italic() ? fsItalic : 0) | (s.underline() ? fsUnderline : 0) |
                    (s.strikeOut() ? fsStrikeOut : 0);
      return true;
    }
    case dkInputQuery: {
      QInputDialog d(Owner());
      d.setWindowTitle(ToQt(r.Title));
      d.setLabelText(ToQt(r.Prompt));
      d.setTextValue(ToQt(r.Value));
      if (d.exec() != QDialog::Accepted) return false;
      r.Value = FromQt(d.textValue());
      return true;
    }
    case dkPrint:
    case dkPrinterSetup: return PrintDialog(r);
    case dkSelectDirectory: return FolderDialog(r);
  }
  return false;
}

}  // namespace qd4
