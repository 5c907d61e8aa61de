/*
 * Describes the document kinds of a movement type and builds the "Descontos & Despesas" panel for
 * one type. LinhasInfoMovimento reads the type's edit flags, extra-value names and net-value
 * formula in one query. For each of the eight entries in kValores it derives the label, whether
 * the value is editable, and whether the formula adds or subtracts the value's operand code.
 * HtmlInfoMovimento turns those lines into markup and escapes the label and tooltip text.
 */
#include "sellers/TiposMovimento.h"

#include "platform/text/Utf8.h"

namespace qv::sellers {

namespace {

// One panel line: where its label comes from, the flag column that enables editing, and the
// operand code searched for in the formula.
struct ValorFormula {
  const char* rotulo;  // fixed label, or the column holding the extra value's name
  const char* flag;
  const char* codigo;
  const char* naoLocalizado;  // the tooltip wording differs between the lines
};

// This order is the panel's row order.
constexpr ValorFormula kValores[] = {
    {"Desconto", "HAB_DESCONTO", "MVVD", "Operador não localizado na fórmula."},
    {"Despesa", "HAB_DESPESA", "MVVS", "Operador não localizado na fórmula."},
    {"Frete", "HAB_FRETE", "MVVF", "Operador não localizado na fórmula."},
    {"Seguro", "HAB_SEGURO", "MVVG", "Operador não localizado na Fórmula."},
    {"DESC_EXTRA1", "HAB_VLREXTRA1", "MVE1", "Operador não localizado na Fórmula."},
    {"DESC_EXTRA2", "HAB_VLREXTRA2", "MVE2", "Operador não localizado na Fórmula."},
    {"DESC_EXTRA3", "HAB_VLREXTRA3", "MVE3", "Operador não localizado na Fórmula."},
    {"DESC_EXTRA4", "HAB_VLREXTRA4", "MVE4", "Operador não localizado na Fórmula."}};

// The tooltip names the effect, or gives the entry's own not-found text.
std::string Dica(Sinal s, const ValorFormula& v) {
  switch (s) {
    case Sinal::Somar: return "Efeito sobre valor líquido: Somar";
    case Sinal::Diminuir: return "Efeito sobre valor líquido: Diminuir";
    default: return v.naoLocalizado;
  }
}

}  // namespace

const std::vector<TipoDocumento>& TiposDocumento() {
  static const std::vector<TipoDocumento> tipos{{"O", "Orçamento", "files/images/orcamento.png"},
                                                {"B", "Bonificação", "files/images/bonificacao.png"},
                                                {"D", "Devolução", "files/images/devolucao.png"},
                                                {"P", "Pré-Venda", "files/images/prevenda.png"}};
  return tipos;
}

// Linear search: "O" gives 0, "P" gives 3, and a letter not in the list gives -1.
int IndiceTipo(std::string_view letra) {
  const auto& tipos = TiposDocumento();
  for (size_t i = 0; i < tipos.size(); ++i) {
    if (letra == tipos[i].letra) return static_cast<int>(i);
  }
  return -1;
}

// Empty for an unknown letter.
std::string ImagemTipo(std::string_view letra) {
  const int i = IndiceTipo(letra);
  return i < 0 ? std::string() : TiposDocumento()[i].imagem;
}

std::string RotuloCartaoMovimento(std::string_view codtmv, std::string_view nome) {
  // For codtmv "12" this gives "[12]  " followed by the name's first 38 characters; two spaces
  // follow the bracket.
  return "[" + std::string(codtmv) + "]  " + text::FirstChars(nome, 38);
}

// Only the first occurrence counts, and only the character right before it. In "MVVL+MVVF-MVVD",
// MVVF (after '+') gives Somar and MVVD (after '-') gives Diminuir. A code at the very start, or
// after any other character, is not located.
Sinal SinalNaFormula(std::string_view formula, std::string_view codigo) {
  const std::string f = text::UpperCase(formula);
  // codigo is matched as given, so it must already be upper-case, as the kValores codes are.
  const size_t pos = f.find(codigo);
  if (pos == std::string::npos || pos == 0) return Sinal::NaoLocalizado;
  if (f[pos - 1] == '+') return Sinal::Somar;
  if (f[pos - 1] == '-') return Sinal::Diminuir;
  return Sinal::NaoLocalizado;
}

std::vector<LinhaInfoMovimento> LinhasInfoMovimento(db::Database& db, int empresa, std::string_view codtmv) {
  const db::Params chave{{"CODEMPRESA", empresa}, {"CODTMV", std::string(codtmv)}};
  // Missing flags default to 'F' and empty extra names to "Valor Extra N". The LEFT JOIN keeps the
  // type even when it has no formula.
  const db::Rows tipo = db.query(
      "SELECT COALESCE(TP.EDICAOSEGURO, 'F') AS HAB_SEGURO, COALESCE(TP.EDICAODESCMOV, 'F') AS HAB_DESCONTO, "
      "COALESCE(TP.EDICAODESPMOV, 'F') AS HAB_DESPESA, COALESCE(TP.EDICAOFRETE, 'F') AS HAB_FRETE, "
      "COALESCE(TP.EDICAOEXTRA1, 'F') AS HAB_VLREXTRA1, COALESCE(TP.EDICAOEXTRA2, 'F') AS HAB_VLREXTRA2, "
      "COALESCE(TP.EDICAOEXTRA3, 'F') AS HAB_VLREXTRA3, COALESCE(TP.EDICAOEXTRA4, 'F') AS HAB_VLREXTRA4, "
      "IIF(CHAR_LENGTH(TP.NOMEEXTRA1) > 0, TP.NOMEEXTRA1, 'Valor Extra 1') AS DESC_EXTRA1, "
      "IIF(CHAR_LENGTH(TP.NOMEEXTRA2) > 0, TP.NOMEEXTRA2, 'Valor Extra 2') AS DESC_EXTRA2, "
      "IIF(CHAR_LENGTH(TP.NOMEEXTRA3) > 0, TP.NOMEEXTRA3, 'Valor Extra 3') AS DESC_EXTRA3, "
      "IIF(CHAR_LENGTH(TP.NOMEEXTRA4) > 0, TP.NOMEEXTRA4, 'Valor Extra 4') AS DESC_EXTRA4, "
      "GF.TEXTO AS FORMULA FROM TTIPOMOV TP LEFT OUTER JOIN GFORMULAS GF ON GF.CODEMPRESA = TP.CODEMPRESA "
      "AND GF.CODFORM = TP.CODFRMLIQUIDO WHERE TP.CODEMPRESA = :CODEMPRESA AND TP.CODTIPOMOV = :CODTMV",
      chave);
  std::vector<LinhaInfoMovimento> linhas;
  // An unknown type yields no lines.
  if (tipo.empty()) return linhas;
  const db::Row& r = tipo.front();
  const std::string formula = r["FORMULA"].asString();
  for (const auto& v : kValores) {
    LinhaInfoMovimento l;
    // Fixed labels such as "Desconto" are not result columns, so they are used as written. The
    // DESC_EXTRA names are columns, so they give the type's own name.
    l.rotulo = r.has(v.rotulo) ? r[v.rotulo].asString() : v.rotulo;
    // A value is editable only when its flag is exactly "T".
    l.editavel = r[v.flag].asString() == "T";
    l.sinal = SinalNaFormula(formula, v.codigo);
    l.dica = Dica(l.sinal, v);
    linhas.push_back(std::move(l));
  }
  return linhas;
}

ui::TrustedHtml HtmlInfoMovimento(const std::vector<LinhaInfoMovimento>& linhas) {
  std::string h =
      "<div style=\"border-radius:10px;max-height:400px;overflow-y:auto;border:1px solid rgb(54,167,222)\">"
      "<div style=\"background:rgb(54,167,222);color:#fff;padding:6px 10px;font-weight:bold\">"
      "Descontos &amp; Despesas</div>";
  // Editable entries get a green check and the others a red cross. The sign icon is a blue plus, a
  // red minus or a yellow question mark.
  for (const auto& l : linhas) {
    const char* marca = l.editavel ? "fa fa-check" : "fa fa-times";
    const char* corMarca = l.editavel ? "rgb(6,199,56)" : "rgb(183,40,40)";
    const char* sinal = l.sinal == Sinal::Somar      ? "fa fa-plus-square"
                        : l.sinal == Sinal::Diminuir ? "fa fa-minus-square"
                                                     : "fa fa-question-circle";
    const char* corSinal = l.sinal == Sinal::Somar      ? "rgb(54,167,222)"
                           : l.sinal == Sinal::Diminuir ? "rgb(183,40,40)"
                                                        : "rgb(187,172,0)";
    // Only the label and the tooltip come from data, and both are escaped. The icon classes and
    // colours are fixed strings.
    h += "<div class=\"qv-info-linha\" style=\"display:flex;justify-content:space-between;align-items:center;"
         "padding:4px 10px\"><span><i class=\"" +
         std::string(marca) + "\" style=\"width:20px;height:20px;font-size:16px;color:" + corMarca + "\"></i> " +
         ui::EscapeHtml(l.rotulo) + "</span><i class=\"" + sinal + "\" title=\"" + ui::EscapeHtml(l.dica) +
         "\" style=\"width:20px;height:20px;font-size:18px;color:" + corSinal + "\"></i></div>";
  }
  return ui::TrustedHtml(h + "</div>");
}

}  // namespace qv::sellers
