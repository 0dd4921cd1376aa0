// TfrmProjects, the projects editor of the login dialog: the project rows of
// lib (concept 2: name, main database, DLL name) and their additional
// databases (concept-4 rows under a project, one per database kind of
// concept 3).  Every change is kept in working rows until "Сохранить",
// which writes them to "CData" (no transaction: rows already written stay
// written when a later statement fails); "Отмена" writes nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/Forms.h"

namespace qd4 {

class TLabel;
class TEdit;
class TListBox;
class TButton;
class TStringGrid;
class TOpenDialog;

class TfrmProjects : public TForm {
  QD4_DECLARE_CLASS(TfrmProjects, TForm)

 public:
  struct TProjectRow {
    bool IsDelete = false, IsEdit = false;
    int32_t IdProject = 0;  // negative for a new project
    UnicodeString LName, QDBase, DllName;
  };
  struct TBaseRow {
    bool IsDelete = false, IsEdit = false;
    int32_t IdProject = 0, IdBase = 0;
    UnicodeString LName, PBase;
    int32_t Lid = 0;  // the concept-4 row, 0 when there is none yet
    UnicodeString DllName;
  };

  // FormCreate: the working rows from lib, the additional-databases grid
  // hidden when there are no database kinds.
  explicit TfrmProjects(TComponent* AOwner = nullptr);
  ~TfrmProjects() override;

  // The projects shown (not deleted), in list order, and the current one.
  std::vector<TProjectRow*> VisibleProjects();
  TProjectRow* CurrentProject();
  // The current project's additional databases.
  std::vector<TBaseRow*> CurrentBases();

  // Asks the new project's name ("Новый проект"); OK appends it with the
  // next temporary id (-1, -2, ...) and one additional database row per
  // database kind, and makes it current.
  void btnAddClick(TObject* Sender);
  // Marks the current project deleted (it leaves the list).
  void btnDelClick(TObject* Sender);
  // Writes the working rows to lib and closes with mrOk.
  void btnOkClick(TObject* Sender);
  void btnQDBaseClick(TObject* Sender);
  void btnPBaseClick(TObject* Sender);

  int32_t NewIdProject = 0;
  std::vector<TProjectRow> Projects;
  std::vector<TBaseRow> Bases;

  TLabel *lbProjects = nullptr, *lbProject = nullptr, *lbQDBase = nullptr, *lbDll = nullptr, *lbBases = nullptr;
  TListBox* grProjects = nullptr;
  TEdit *eName = nullptr, *eQDBase = nullptr, *eDllName = nullptr, *eBaseDll = nullptr;
  TButton *btnQDBase = nullptr, *btnAdd = nullptr, *btnDel = nullptr, *btnOk = nullptr, *btnCancel = nullptr,
          *btnPBase = nullptr;
  TStringGrid* grBases = nullptr;
  TOpenDialog* OpenDialog = nullptr;

 private:
  void ShowCurrent();
  void FillList(int32_t Select);
  void ProjectChanged(TObject* Sender);
  void FieldEdited(TObject* Sender);
  void BaseSelected(TObject* Sender);
  void BaseDllEdited(TObject* Sender);
  TBaseRow* CurrentBase();
  bool FLoading = false;
};

}  // namespace qd4
