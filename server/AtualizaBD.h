#pragma once
// TAtualizaBD: keeps the program's own objects in the ERP database at the program's version.
// It talks to the user only through the calling form's dialogs: the check asks a question and
// the dialog's tag tells the form's confirm handler which step to run (0 nothing, 1 first
// setup, 2 upgrade).
#include "platform/db/Database.h"
#include "platform/ui/Controls.h"

namespace qv::server {

class TAtualizaBD {
 public:
  static constexpr int kTagNada = 0;
  static constexpr int kTagPrimeiraConfig = 1;
  static constexpr int kTagAtualizacao = 2;

  // True when it has shown a question (the caller stops and waits for the answer); false
  // when the database is current or not connected.
  bool VerificaBD(qv::ui::SweetAlert& Alert, qv::db::Database& Conn);
  // First setup of a database that never had the program's objects. Its outcome goes to
  // Alert; a failing statement of the main chain is thrown to the caller after the
  // configuration's version stamp is saved.
  void PrimeiraConfig(qv::ui::SweetAlert& Alert, qv::ui::SweetAlert& Alert2, qv::db::Database& Conn);
  // Upgrade of an older, incomplete or foreign set; its final message goes to Alert2. A failing
  // version query is thrown to the caller.
  void AtualizaBanco(qv::ui::SweetAlert& Alert, qv::ui::SweetAlert& Alert2, qv::db::Database& Conn);

  // The confirm handlers' dispatch on a dialog's tag.
  void ExecutaPelaTag(int tag, qv::ui::SweetAlert& Alert, qv::ui::SweetAlert& Alert2, qv::db::Database& Conn);
};

// Whether TMOV already carries the program's first column (the first setup was made).
bool PrimeiraConfigFeita(qv::db::Database& Conn);

}  // namespace qv::server
