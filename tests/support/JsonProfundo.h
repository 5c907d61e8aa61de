#pragma once
// JSON nested far deeper than any peer writes, in the shapes that overflowed the stack: the deep
// member before or after a sibling, in a list or in an object.
#include <string>
#include <vector>

namespace qv::testes {

// Nested lists "[[[1]]]" or objects {"a":{"a":1}}, `niveis` deep.
inline std::string JsonAninhado(int niveis, bool objetos) {
  std::string s;
  s.reserve(static_cast<std::size_t>(niveis) * 6 + 1);
  for (int i = 0; i < niveis; ++i) s += objetos ? "{\"a\":" : "[";
  s += "1";
  s.append(static_cast<std::size_t>(niveis), objetos ? '}' : ']');
  return s;
}

struct FormaProfunda {
  std::string nome;
  std::string json;
};

// The four shapes, each with 100,000 levels by default; `membro` names the deep member of the
// objects (a reader may only go deep into the member it uses).
inline std::vector<FormaProfunda> FormasProfundas(const std::string& membro = "fundo", int niveis = 100000) {
  const std::string lista = JsonAninhado(niveis, false);
  const std::string objeto = JsonAninhado(niveis, true);
  const std::string chave = "\"" + membro + "\":";
  return {{"lista, fundo primeiro", "[" + lista + ",1]"},
          {"lista, fundo por último", "[1," + lista + "]"},
          {"objeto, fundo primeiro", "{" + chave + objeto + ",\"b\":1}"},
          {"objeto, fundo por último", "{\"b\":1," + chave + objeto + "}"}};
}

}  // namespace qv::testes
