#include "sync/CamposDoApp.h"

#include <algorithm>
#include <iterator>

#include "platform/text/Utf8.h"

namespace qv::sync {

namespace {

struct CampoDoApp {
  std::string_view chave;   // in the app's files
  std::string_view tabela;  // where the import writes it
  std::string_view coluna;
  std::string_view legenda;  // as the screens name it
};

// Pre-registrations (as the pre-registration form names them), orders and their items (as the
// seller panel and the order view do).
constexpr CampoDoApp kCampos[] = {
    {"razaosocial", "FCFO", "NOME", "Razão Social"},
    {"nomefantasia", "FCFO", "NOMEFANTASIA", "Nome Fantasia"},
    {"cpfcnpj", "FCFO", "CGCCFO", "CPF/CNPJ"},
    {"inscrestadual", "FCFO", "INSCRESTADUAL", "Inscrição Estadual"},
    {"rgie", "FCFO", "CI_NUMERO", "RG"},
    {"telefone1", "FCFO", "TELEFONE", "Telefone"},
    {"telefone2", "FCFO", "TELEFONE2", "Telefone 2"},
    {"email", "FCFO", "EMAIL", "E-mail"},
    {"contato", "FCFO", "CONTATO", "Contato"},
    {"rua", "FCFO", "RUA", "Rua/Logradouro"},
    {"numero", "FCFO", "NUMERO", "Número"},
    {"complemento", "FCFO", "COMPLEMENTO", "Complemento"},
    {"bairro", "FCFO", "BAIRRO", "Bairro"},
    {"estado", "FCFO", "CODETD", "Estado"},
    {"cep", "FCFO", "CEP", "CEP"},
    {"tipopessoa", "FCFO", "PESSOAFISJUR", "Tipo Pessoa"},
    {"indicadorie", "FCFO", "INDICADORIE", "Indicador Inscrição Estadual"},
    {"codven", "TMOV", "CODVEN1", "Vendedor"},
    {"codfilial", "TMOV", "CODFILIAL", "Filial"},
    {"codtmv", "TMOV", "CODTMV", "Tipo de Movimento"},
    {"codcfo", "TMOV", "CODCFO", "Cód. Cliente"},
    {"codcpg", "TMOV", "CODCPG", "Condição de Pagto"},
    {"dataemissao", "TMOV", "DATAEMISSAO", "Emissão"},
    {"valorbruto", "TMOV", "VALORBRUTO", "Valor Bruto"},
    {"valordesc", "TMOV", "VALORDESC", "Valor Desconto"},
    {"valordesp", "TMOV", "VALORDESP", "Valor Despesa"},
    {"valorfrete", "TMOV", "VALORFRETE", "Valor Frete"},
    {"valorliquido", "TMOV", "VALORLIQUIDO", "Valor Líquido"},
    {"obs1", "TMOV", "OBSERVACAO", "Observação"},
    {"latitude", "TMOV", "LATITUDE", "Latitude"},
    {"longitude", "TMOV", "LONGITUDE", "Longitude"},
    {"quantidade", "TMOVITENS", "QUANTIDADE", "Quantidade"},
    {"precounitario", "TMOVITENS", "PRECOUNITARIO", "Preço Unitário"},
    {"codund", "TMOVITENS", "CODUND", "Unidade"},
    {"observacao", "TMOVITENS", "OBSERVACAO", "Observação do item"},
};

template <class Igual>
std::string_view legendaOnde(Igual igual) {
  const auto it = std::find_if(std::begin(kCampos), std::end(kCampos), igual);
  return it == std::end(kCampos) ? std::string_view() : it->legenda;
}

}  // namespace

std::string_view LegendaDaChave(std::string_view chave) {
  return legendaOnde([&](const CampoDoApp& c) { return c.chave == chave; });
}

std::string_view LegendaDaColuna(std::string_view tabela, std::string_view coluna) {
  const std::string t = qv::text::UpperCase(tabela), c = qv::text::UpperCase(coluna);
  return legendaOnde([&](const CampoDoApp& campo) { return campo.tabela == t && campo.coluna == c; });
}

}  // namespace qv::sync
