#pragma once
// Movement types of a seller: the document kinds the app issues them as, the sign each value
// takes in the type's net-value formula, and the information popup built from them.
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Database.h"
#include "platform/ui/Html.h"

namespace qv::sellers {

struct TipoDocumento {
  const char* letra;   // TIPOMOV
  const char* item;    // the card combo's item
  const char* imagem;  // the card picture, served from the web root
};

// Quote, bonus, return and pre-sale, in the combo's order.
const std::vector<TipoDocumento>& TiposDocumento();
// The combo index of a kind letter; -1 for any other letter.
int IndiceTipo(std::string_view letra);
// The picture of a kind letter; empty for any other letter.
std::string ImagemTipo(std::string_view letra);

// "[" + code + "]  " + the first 38 characters of the name: a movement card's label.
std::string RotuloCartaoMovimento(std::string_view codtmv, std::string_view nome);

enum class Sinal { Somar, Diminuir, NaoLocalizado };
// The sign in front of the first occurrence of `codigo` in the upper-cased formula; a code
// missing, or at the very start, is not located.
Sinal SinalNaFormula(std::string_view formula, std::string_view codigo);

// One line of the information popup.
struct LinhaInfoMovimento {
  std::string rotulo;
  bool editavel = false;
  Sinal sinal = Sinal::NaoLocalizado;
  std::string dica;  // the sign icon's tooltip
};

// The eight lines (discount, expense, freight, insurance, four extra values) of a movement type
// of `empresa`; empty when the type does not exist.
std::vector<LinhaInfoMovimento> LinhasInfoMovimento(db::Database& db, int empresa, std::string_view codtmv);
// The popup's body: every value escaped.
ui::TrustedHtml HtmlInfoMovimento(const std::vector<LinhaInfoMovimento>& linhas);

}  // namespace qv::sellers
