// TStartFrm, the login dialog: the user picks a project of the client
// database (lib rows of concept 2), types a user name and a password
// (masked), may save the password, and may open the projects editor.  The
// login is checked by MainDM.RegisterUser; the last login (project, user and
// a saved password, enciphered) is kept in lib row 10.  Needs CDataDM open
// and MainDM.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/Forms.h"

namespace qd4 {

class TLabel;
class TEdit;
class TComboBox;
class TCheckBox;
class TButton;
class TPopupMenu;
class TMenuItem;
class TAction;

class TStartFrm : public TForm {
  QD4_DECLARE_CLASS(TStartFrm, TForm)

 public:
  // The controls, then FormCreate: the projects, the last login of row 10
  // (a text that does not decipher is left out), the caption (ltext3 of
  // row 1) and the unique-user flag (bit 3 of its lint1).
  explicit TStartFrm(TComponent* AOwner = nullptr);
  ~TStartFrm() override;

  // The project chosen (0 when none) and the list's ids in item order.
  int32_t ChosenProject() const;
  void ChooseProject(int32_t Id);
  // Reloads the projects list (after the projects editor), keeping the
  // project chosen when it is still there.
  void RefreshProjects();

  void FormShow(TObject* Sender);
  // The login of the chosen project: a login that the server takes closes
  // the dialog with mrOk; a refused one keeps it open with the password box
  // focused; no project chosen does nothing.
  void OkButtonClick(TObject* Sender);
  // Every close: row 10 gets the project and the user name; the password is
  // saved (enciphered, lint1 1) only after a login that succeeded with the
  // box checked, and removed (lint1 0) when the box is not checked.
  void FormClose(TObject* Sender, TCloseAction& Action);
  void btnProjectsClick(TObject* Sender);
  void aRestartServerExecute(TObject* Sender);

  int32_t IdProject = 0;
  bool Is_UniqueUser = false;

  TLabel *lbUser = nullptr, *lbPsw = nullptr, *lbProject = nullptr;
  TEdit* teUser = nullptr;
  TEdit* tePsw = nullptr;
  TComboBox* lcbProject = nullptr;
  TCheckBox* cbSavePsw = nullptr;
  TButton *btnOk = nullptr, *btnCancel = nullptr, *btnProjects = nullptr;
  TPopupMenu* pmProjects = nullptr;
  TAction* aRestartServer = nullptr;

 private:
  std::vector<int32_t> FProjectIds;
  bool FLoggedIn = false;
};

}  // namespace qd4
