#pragma once
// Text helpers shared by every subsystem (cleaning and cutting texts).
#include <string>
#include <string_view>

namespace qv::text {

// The digits "0".."9" of Valor in their order; everything else is dropped.
std::string LimpaCaracter(std::string_view Valor);

// Field pPosicao (from 0) of a text separated by pCaracter. A field counts only
// when a separator follows it: "A|B|C|" gives "C" at 2, "A|B|C" gives "".
std::string ExtrairRegistro(std::string_view pTexto, int pPosicao, std::string_view pCaracter);

// Accented letters replaced by plain ones; with aLimExt also a fixed set of
// signs and symbols removed.
std::string TrocaCaracterEspecial(std::string_view aTexto, bool aLimExt);

// s without blanks, tabs and line breaks at either end.
std::string Trim(std::string_view s);
// The same, as a view into s.
std::string_view TrimmedView(std::string_view s);

// Whether a and b hold the same letters, ASCII case aside (protocol names and tokens).
bool SameLetters(std::string_view a, std::string_view b);

// Every occurrence of `from` in s replaced by `to`.
std::string ReplaceAll(std::string s, std::string_view from, std::string_view to);

}  // namespace qv::text
