#pragma once
// The multi-select pick lists of the sellers form, as data: each member states its statement,
// grid columns, filter items, messages, writer and row text; one flow (load, local search, add
// the ticked rows) serves them all. Every member offers records of the seller's company only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/db/Database.h"
#include "sellers/ChaveVendedor.h"

namespace qv::sellers {

// One grid column: the field shown and its caption.
struct ColunaEscolha {
  std::string campo;
  std::string titulo;
};

// One item of the filter combo and the field its search looks in.
struct FiltroEscolha {
  std::string item;
  std::string campo;
};

struct MembroEscolha {
  std::string classe;  // the form's class: "TfrmTipoProd"
  std::string janela;  // window caption after "Quorvo - "
  std::string icone;   // title bar icon classes
  // The offered rows: the company's records not linked to :CODVEN. With :CODVEN NULL (no
  // seller) nothing is excluded.
  std::string sql;
  std::string campoChave;  // the record's code, which names the row
  std::vector<ColunaEscolha> colunas;
  std::vector<FiltroEscolha> filtros;  // in the combo's order
  int filtroPadrao = 0;
  std::string semMarcados;     // message when the add button finds nothing ticked
  bool avisaVazio = true;      // an empty list shows "Nenhum registro encontrado." on the button
  std::string listaDestino;    // the sellers form's list box that receives the row texts
  // Writes the link of `linha` for `vendedor`; a refused write throws db::Error.
  std::function<void(db::Database&, const ChaveVendedor&, const db::Row&)> grava;
  // The text the sellers form lists for the link: "|" + code + "| ..." .
  std::function<std::string(const db::Row&)> textoLinha;
};

enum class Escolha { TipoProd, GrupoProduto, FabricanteProduto, Regiao, TipoCliente, TabPreco, Representante };

const MembroEscolha& Membro(Escolha escolha);
const std::vector<Escolha>& TodasEscolhas();

// A value as a grid cell shows it: numbers in pt-BR with two decimals, dates dd/mm/yyyy.
std::string TextoCelula(const db::Value& valor);

// "[" + code + "] " + description: what the customer-type pick mode hands to its caller.
std::string TextoEscolhaTipoCliente(const db::Row& linha);

// The rows a list loaded and the local search over them. Rows are named by their key (the
// record's code); the search keeps the rows whose chosen field contains the typed text, as
// typed ("%", "_" and quotes are plain characters), ignoring case (ç matches Ç).
class LinhasCarregadas {
 public:
  LinhasCarregadas() = default;
  LinhasCarregadas(db::Rows linhas, std::string campoChave, std::vector<std::string> campos);

  int Total() const { return static_cast<int>(linhas_.size()); }
  // The rows the search keeps, in load order.
  int Visiveis() const { return static_cast<int>(visiveis_.size()); }
  const db::Row& Linha(int visivel) const { return linhas_[visiveis_.at(visivel)]; }
  std::string Chave(int visivel) const;
  std::string Texto(int visivel, int coluna) const;
  // The loaded row of a key, whether the search keeps it or not; null when none.
  const db::Row* PorChave(std::string_view chave) const;

  // Substring search; an empty text keeps every row.
  void Pesquisa(std::string_view campo, std::string_view texto);
  // Whole-text search (a code typed in full); an empty text keeps every row.
  void PesquisaExata(std::string_view campo, std::string_view texto);

 private:
  template <class Aceita>
  void Filtra(std::string_view campo, std::string_view texto, Aceita aceita);

  db::Rows linhas_;
  std::string campoChave_;
  std::vector<std::string> campos_;
  std::vector<int> visiveis_;
  mutable std::unordered_map<std::string, int> porChave_;  // built on first look-up
};

// Loads the rows `sql` gives, keyed and shown as `membro` says.
LinhasCarregadas CarregaLinhas(db::Database& db, const MembroEscolha& membro, std::string_view sql,
                               const db::Params& params);

// Loads a member's offered rows for `vendedor` (none: every record of the company).
LinhasCarregadas CarregaEscolha(db::Database& db, const MembroEscolha& membro,
                                const std::optional<ChaveVendedor>& vendedor);

struct ResultadoAdicao {
  std::vector<std::string> linhas;  // texts of the links written, in tick order
  std::vector<std::string> erros;   // one line per refused tick: its row text and the reason
};

// Writes the link of each ticked key, in tick order, each on its own; a refused one is reported
// and the others go on. Without a seller nothing is written.
ResultadoAdicao AdicionaMarcados(db::Database& db, const MembroEscolha& membro,
                                 const std::optional<ChaveVendedor>& vendedor, const LinhasCarregadas& linhas,
                                 const std::vector<std::string>& chavesMarcadas);

}  // namespace qv::sellers
