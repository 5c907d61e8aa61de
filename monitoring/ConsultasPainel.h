#pragma once
// The seller panel's statements: the movement list, the pre-registration list and the route,
// every value bound; and the row models that show their results in the panel's grids.
#include <optional>
#include <string>
#include <vector>

#include "platform/db/Database.h"
#include "platform/ui/RowModel.h"

namespace qv::monitoring {

// The movement kinds of the combos, by position: "Orçamento" O, "Bonificação" B, "Devolução" D,
// "Pré-Venda" P.
const std::vector<std::string>& ItensTipoMov();
char LetraTipoMov(int item);  // 'P' for an item out of range
inline constexpr int kItemPreVenda = 3;

// The pre-registration statuses of the combo: "Aprovados" A, "Reprovados" R, "Pendentes" P,
// "Todos" (no filter).
const std::vector<std::string>& ItensStatusPreCad();
std::optional<char> LetraStatusPreCad(int item);
inline constexpr int kItemTodos = 3;

struct FiltroMovimentos {
  std::string codven;
  char tipo = 'P';
  db::Date inicio, fim;
  std::string pesquisa;  // as typed; blanks alone mean no search
};

struct FiltroPreCadastros {
  db::Date inicio, fim;
  std::optional<char> status;
  std::string pesquisa;
};

// The app's movements of the seller and period whose type the seller links with the kind, by
// IDMOV. Throws qv::db::Error when the statement fails.
db::Rows ConsultaMovimentos(db::Database& db, const FiltroMovimentos& filtro);
// The app's pre-registrations of every seller created in the period (dates compared as dates).
db::Rows ConsultaPreCadastros(db::Database& db, const FiltroPreCadastros& filtro);
// The first 100 movements of the route, each with its log row (position, check-in, check-out).
db::Rows ConsultaRota(db::Database& db, const FiltroMovimentos& filtro);

// "1.234,50"; a NULL reads as 0,00.
std::string Dinheiro(const db::Value& v);
// "dd/mm/yyyy"; empty for NULL.
std::string DataBR(const db::Value& v);
// "dd/mm/yyyy hh:nn:ss"; empty for NULL.
std::string DataHoraBR(const db::Value& v);

// Query rows shown through a list of column formatters; the key is one of the row's columns.
class LinhasConsulta : public qv::ui::RowModel {
 public:
  using Formato = std::string (*)(const db::Value&);
  struct Coluna {
    const char* campo;
    Formato formato;  // null: the value's text
  };
  LinhasConsulta(db::Rows linhas, std::vector<Coluna> colunas, const char* chave);
  int RowCount() const override { return static_cast<int>(linhas_.size()); }
  std::string Key(int row) const override;
  std::string Text(int row, int column) const override;
  const db::Row& Linha(int row) const { return linhas_.at(row); }

 private:
  db::Rows linhas_;
  std::vector<Coluna> colunas_;
  std::vector<int> indices_;  // each column's position in the rows
  int chave_ = -1;
};

}  // namespace qv::monitoring
