#pragma once
// TfrmBasesZYN: the ERP's list of databases, so the configuration form can pick one instead of
// having its path, server, user and password typed.
#include <memory>

#include "platform/db/ClientDataset.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"

namespace qv::server {

// The database list of the process: read from the first file found, once while it has rows.
struct ListaBases {
  std::shared_ptr<const qv::db::ClientDataset> dados;
  std::string arquivo;  // the file it came from
};
ListaBases CarregaListaBases();
// Where the list file is looked for, in order.
std::vector<std::string> LocaisZYNBase();

class TfrmBasesZYN : public qv::ui::Form {
 public:
  static constexpr const char* ClassName = "TfrmBasesZYN";
  explicit TfrmBasesZYN(qv::ui::Session& s);

  qv::ui::ComboBox cbCampo{*this, "cbCampo"};
  qv::ui::Edit edtPesq{*this, "edtPesq"};
  qv::ui::Button btnPesq{*this, "btnPesq"};  // the search trigger of edtPesq
  qv::ui::Grid UniDBGrid1{*this, "UniDBGrid1"};
  qv::ui::Label pnlRodape{*this, "pnlRodape"};
  qv::ui::Button btnFechar{*this, "btnFechar"};  // back to the configuration, as Esc

  void edtPesqTriggerEvent();
  void UniDBGrid1DblClick(const qv::ui::Event& e);

 protected:
  void OnShow() override;

 private:
  void MostraLinhas();

  ListaBases lista_;
  std::vector<size_t> linhas_;  // rows of the list shown in the grid, after the search
};

}  // namespace qv::server
