/*
 * Runs the login dialog: it offers the projects and the last login kept in "lib", passes what was
 * typed to MainDM->RegisterUser, and writes the login back on closing. The constructor must fill
 * the project list before it picks the saved project, because ids are looked up in FProjectIds,
 * which runs parallel to the items of lcbProject. FLoggedIn carries the outcome of the OK button
 * to FormClose, which decides by it whether the typed password is stored.
 */
#include "host/StartForm.h"

#include "host/CData.h"
#include "host/CDataSQL.h"
#include "host/DialogBuild.h"
#include "host/HostSettings.h"
#include "host/LibTextCipher.h"
#include "host/MainData.h"
#include "host/ProjectsForm.h"
#include "host/qzStrUtils.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/ActnList.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

namespace qd4 {

namespace {

// Cuts every character up to U+0020 at both ends, so tabs and line breaks go as well as blanks.
// Text made only of these ends with b == e and gives an empty string.
UnicodeString Trimmed(UnicodeStringView s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return UnicodeString(s.substr(b, e - b));
}

using dialog::Int;
using dialog::Make;
using dialog::Str;

TLabel* Label(TForm* f, const char16_t* name, const char16_t* caption, int left, int top) {
  return dialog::Label(f, name, caption, left, top, 80);
}

}  // namespace

QD4_IMPLEMENT_CLASS(TStartFrm, TForm) {}

TStartFrm::TStartFrm(TComponent* AOwner) : TForm(AOwner) {
  SetName(u"StartFrm");
  SetCaption(u"Регистрация в Информационной Базе");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(330);
  SetClientHeight(150);
  lbProject = Label(this, u"lbProject", u"Проект", 8, 12);
  lcbProject = Make<TComboBox>(this, u"lcbProject", 96, 8, 225, 21);
  lcbProject->SetStyle(csDropDownList);
  lbUser = Label(this, u"lbUser", u"Пользователь", 8, 40);
  teUser = Make<TEdit>(this, u"teUser", 96, 36, 225, 21);
  lbPsw = Label(this, u"lbPsw", u"Пароль", 8, 68);
  tePsw = Make<TEdit>(this, u"tePsw", 96, 64, 225, 21);
  tePsw->SetPasswordChar(u'*');
  cbSavePsw = Make<TCheckBox>(this, u"cbSavePsw", 96, 92, 225, 17);
  cbSavePsw->SetCaption(u"сохранить пароль");
  btnProjects = Make<TButton>(this, u"btnProjects", 8, 118, 90, 25);
  btnProjects->SetCaption(u"Проекты");
  btnOk = Make<TButton>(this, u"btnOk", 150, 118, 80, 25);
  btnOk->SetCaption(u"Ok");
  btnOk->SetDefault(true);
  btnCancel = Make<TButton>(this, u"btnCancel", 240, 118, 80, 25);
  btnCancel->SetCaption(u"Отмена");
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(mrCancel);
  aRestartServer = new TAction(this);
  aRestartServer->SetName(u"aRestartServer");
  aRestartServer->SetCaption(u"Перезагрузить сервер");
  aRestartServer->OnExecute = TNotifyEvent(this, &TStartFrm::aRestartServerExecute);
  pmProjects = new TPopupMenu(this);
  pmProjects->SetName(u"pmProjects");
  auto* item = new TMenuItem(this);
  item->SetName(u"miRestartServer");
  item->SetAction(aRestartServer);
  pmProjects->Items()->Add(item);
  btnProjects->SetPopupMenu(pmProjects);
  // btnOk gets no modal result here: OkButtonClick sets mrOk after a successful login, so a
  // refused one leaves the dialog open.
  btnOk->OnClick = TNotifyEvent(this, &TStartFrm::OkButtonClick);
  btnProjects->OnClick = TNotifyEvent(this, &TStartFrm::btnProjectsClick);
  OnShow = TNotifyEvent(this, &TStartFrm::FormShow);
  OnClose = TCloseEvent(this, &TStartFrm::FormClose);

  // FormCreate.
  RefreshProjects();
  // Row 1 is the left side of the join, so it comes back even when row 10 does not exist yet.
  // Without row 1 the saved login is not loaded either.
  const TSQLResult p = ExecSQL(u"CData",
                               u"SELECT l1.lint1, l1.ltext3, l10.lname AS usn, l10.lcode AS psw, "
                               u"l10.lid1 AS idproject, l10.lint1 AS spsw FROM lib l1 "
                               u"LEFT JOIN lib l10 ON l10.lid = 10 WHERE l1.lid = 1",
                               {}, 1);
  if (p.Rows.empty()) return;
  const auto& row = p.Rows[0];
  ChooseProject(Int(row[4]));
  try {
    // The name is set before the password is deciphered, so a failure on the password still leaves
    // the name filled in.
    const UnicodeString usn = Str(row[2]);
    if (!IsEmptyString(usn)) teUser->SetText(DecipherLibText(usn, LibTextKey()));
    const UnicodeString psw = Str(row[3]);
    if (!IsEmptyString(psw)) tePsw->SetText(DecipherLibText(psw, LibTextKey()));
  } catch (const Exception&) {
    // A saved login that does not decipher is not offered.
  }
  cbSavePsw->SetChecked(Int(row[5]) == 1);
  if (!IsEmptyString(Str(row[1]))) SetCaption(Str(row[1]));
  // Tests bit 3 of lint1: 13 (8 + 4 + 1) sets the flag, 7 (4 + 2 + 1) does not.
  Is_UniqueUser = (static_cast<uint32_t>(Int(row[0])) & 8u) != 0;
}

TStartFrm::~TStartFrm() = default;

// Gives 0 when nothing is selected; callers treat 0 as "no project".
int32_t TStartFrm::ChosenProject() const {
  const int32_t i = lcbProject->ItemIndex();
  return i >= 0 && i < static_cast<int32_t>(FProjectIds.size()) ? FProjectIds[static_cast<size_t>(i)] : 0;
}

// An id not in the list leaves the index at -1, which clears the selection.
void TStartFrm::ChooseProject(int32_t Id) {
  int32_t index = -1;
  for (size_t i = 0; i < FProjectIds.size(); ++i)
    if (FProjectIds[i] == Id) index = static_cast<int32_t>(i);
  lcbProject->SetItemIndex(index);
}

void TStartFrm::RefreshProjects() {
  // The choice is remembered by id, not by index, since rows may shift when read again. It must be
  // taken before the lists are cleared.
  const int32_t chosen = ChosenProject();
  const TSQLResult r = ExecSQL(u"CData", u"SELECT lid, lname FROM lib WHERE lconcept = 2", {});
  FProjectIds.clear();
  lcbProject->Items()->Clear();
  for (const auto& row : r.Rows) {
    FProjectIds.push_back(Int(row[0]));
    lcbProject->Items()->Add(Str(row[1]));
  }
  ChooseProject(chosen);
}

void TStartFrm::FormShow(TObject*) {
  if (ChosenProject() != 0 && teUser->Text().empty()) SetActiveControl(teUser);
  else if (ChosenProject() == 0) SetActiveControl(lcbProject);
}

void TStartFrm::OkButtonClick(TObject*) {
  IdProject = ChosenProject();
  // Returning here keeps the dialog open and FLoggedIn unchanged.
  if (IdProject <= 0) return;
  // Only the user name is trimmed; blanks in the password are passed on as typed.
  FLoggedIn = MainDM->RegisterUser(IdProject, Trimmed(teUser->Text()), Is_UniqueUser, tePsw->Text());
  if (FLoggedIn) SetModalResult(mrOk);
  else if (tePsw->CanFocus()) tePsw->SetFocus();
}

void TStartFrm::FormClose(TObject*, TCloseAction&) {
  const int32_t project = ChosenProject();
  const UnicodeString user = EncipherLibText(teUser->Text(), LibTextKey());
  // The last login has its own row; a database without it gains one.
  const TSQLResult has = ExecSQL(u"CData", u"SELECT COUNT(*) FROM lib WHERE lid = 10", {}, 1);
  // The updates below address row 10 and would change nothing if it were absent.
  if (has.Rows.empty() || Int(has.Rows[0][0]) == 0) ExecSQL(u"CData", u"INSERT INTO lib (lid) VALUES (10)", {});
  if (cbSavePsw->Checked() && FLoggedIn) {
    ExecSQL(u"CData", u"UPDATE lib SET lcode = :lcode, lname = :lname, lid1 = :lid1, lint1 = :lint1 WHERE lid = 10",
            {EncipherLibText(tePsw->Text(), LibTextKey()), user, project, 1});
  } else if (cbSavePsw->Checked()) {
    // Without a login that succeeded the password typed is not kept; one
    // saved before stays.
    ExecSQL(u"CData", u"UPDATE lib SET lname = :lname, lid1 = :lid1 WHERE lid = 10", {user, project});
  } else {
    // With the box cleared, the stored password is emptied and lint1 becomes 0, while name and
    // project are still remembered.
    ExecSQL(u"CData", u"UPDATE lib SET lcode = :lcode, lname = :lname, lid1 = :lid1, lint1 = :lint1 WHERE lid = 10",
            {UnicodeString(), user, project, 0});
  }
}

void TStartFrm::btnProjectsClick(TObject*) {
  auto* f = new TfrmProjects(&Application());
  try {
    // The list is read again only after mrOk, the result with which TfrmProjects has written its
    // rows.
    if (f->ShowModal() == mrOk) RefreshProjects();
  } catch (...) {
    // The form is freed on the failing path too; otherwise it would stay with its owner, the
    // application.
    f->Free();
    throw;
  }
  f->Free();
}

void TStartFrm::aRestartServerExecute(TObject*) {
  if (Application().MessageBox(u"Перезагрузить сервер?", u"Внимание", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  if (MainDM->ServerReboot()) Application().MessageBox(u"Сервер перезагружен", u"Внимание", MB_OK | MB_ICONINFORMATION);
}

}  // namespace qd4
