/*
 * Maps each key of the app's files to the ERP table and column the import writes it to, and to the
 * caption the screens show for it. Captions can be looked up by key or by table and column. Both
 * lookups scan one constexpr table in order and return the caption of the first matching row, or
 * an empty view when no row matches. The returned views point into string literals, so they stay
 * valid for the whole run.
 */
#include "sync/CamposDoApp.h"

#include <algorithm>
#include <iterator>

#include "platform/text/Utf8.h"

namespace qv::sync {

namespace {

// One row of the catalogue. All four views point at string literals, which lets the table be
// constexpr and keeps returned captions from dangling.
struct CampoDoApp {
  std::string_view chave;   // in the app's files
  // Stored in uppercase, because LegendaDaColuna upper-cases its arguments and then compares them
  // exactly. The same key can appear under more than one table.
  std::string_view tabela;  // where the import writes it
  // Also uppercase. It is empty for "itens", whose row stands for the whole item table rather than
  // a single column.
  std::string_view coluna;
  std::string_view legenda;  // as the screens name it
};

// Every key the importers read from the app's files. Pre-registrations as the pre-registration
// form and the seller panel name them, orders and their items as the seller panel, the order view
// and its print do; a key no screen shows gets a caption in the same style. A key written to
// several tables has a row for each.
constexpr CampoDoApp kCampos[] = {
    // pre-registrations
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
    {"codigoibge", "FCFO", "IDCIDADE", "Código IBGE da Cidade"},
    {"estado", "FCFO", "CODETD", "Estado"},
    {"cep", "FCFO", "CEP", "CEP"},
    {"tipopessoa", "FCFO", "PESSOAFISJUR", "Tipo Pessoa"},
    {"indicadorie", "FCFO", "INDICADORIE", "Indicador Inscrição Estadual"},
    {"status", "FCFO", "STATUSPRECADASTRO", "Status"},
    {"datacad", "FCFO", "DATACRIACAO", "Data Cadastro"},
    {"idprecli", "FCFO", "IDPRECLI", "Cód. Pré Cad"},
    {"latitude", "FCFO", "LATITUDE", "Latitude"},
    {"longitude", "FCFO", "LONGITUDE", "Longitude"},
    {"seqarqprecli", "TMOBILE", "SEQARQPRECLI", "Sequencial arquivo Pré Cadastro"},
    // orders
    {"codven", "TMOV", "CODVEN1", "Vendedor"},
    {"codfilial", "TMOV", "CODFILIAL", "Filial"},
    {"codtmv", "TMOV", "CODTMV", "Tipo de Movimento"},
    {"idpedido", "TMOV", "IDMOVMOBILE", "ID Pedido"},
    {"seqarquivo", "TMOBILE", "SEQARQUIVO", "Sequencial arquivo Pedidos"},
    {"idflex", "TMOV", "CONTAFLEX", "Conta Flex"},
    {"codcfo", "TMOV", "CODCFO", "Cód. Cliente"},
    {"idpropriedade", "TMOV", "ID_PROP", "Propriedade"},
    {"codtabpreco", "TMOV", "CODTABPRECO", "Tabela de Preço"},
    {"codcpg", "TMOV", "CODCPG", "Condição de Pagto"},
    {"codportador", "TMOV", "CODPORTADOR", "Portador"},
    {"dataemissao", "TMOV", "DATAEMISSAO", "Emissão"},
    {"valorsempromocao", "TMOV", "VALORSEMPROMOCAO", "Valor sem Promoção"},
    {"valorbruto", "TMOV", "VALORBRUTO", "Valor Bruto"},
    {"valordesc", "TMOV", "VALORDESC", "Valor Desconto"},
    {"valordesp", "TMOV", "VALORDESP", "Valor Despesa"},
    {"valorfrete", "TMOV", "VALORFRETE", "Valor Frete"},
    {"valorseguro", "TMOV", "VALORSEGURO", "Valor Seguro"},
    {"percseguro", "TMOV", "PERCENTUALSEGURO", "Percentual Seguro"},
    {"valorextra1", "TMOV", "VALOREXTRA1", "Valor Extra 1"},
    {"valorextra2", "TMOV", "VALOREXTRA2", "Valor Extra 2"},
    {"valorextra3", "TMOV", "VALOREXTRA3", "Valor Extra 3"},
    {"valorextra4", "TMOV", "VALOREXTRA4", "Valor Extra 4"},
    {"percextra1", "TMOV", "PERCENTUALEXTRA1", "Percentual Extra 1"},
    {"percextra2", "TMOV", "PERCENTUALEXTRA2", "Percentual Extra 2"},
    {"percextra3", "TMOV", "PERCENTUALEXTRA3", "Percentual Extra 3"},
    {"percextra4", "TMOV", "PERCENTUALEXTRA4", "Percentual Extra 4"},
    {"valorliquido", "TMOV", "VALORLIQUIDO", "Valor Líquido"},
    {"codrepresentante", "TMOV", "CODRPR", "Representante"},
    {"obs1", "TMOV", "OBSERVACAO", "Observação"},
    {"latitude", "TMOV", "LATITUDE", "Latitude"},
    {"longitude", "TMOV", "LONGITUDE", "Longitude"},
    {"itens", "TMOVITENS", "", "Itens"},
    // the log of imported records
    {"dataalteracao", "TMOBILEPEDIDO", "DATAALTERACAO", "Data Alteração"},
    {"datafinalizada", "TMOBILEPEDIDO", "DATAFINALIZACAO", "Data Finalização"},
    {"dataenvio", "TMOBILEPEDIDO", "DATAENVIO", "Data Envio"},
    {"versaomobile", "TMOBILEPEDIDO", "VERSAOMOBILE", "Versão Mobile"},
    // order items
    {"nseq", "TMOVITENS", "NSEQ", "Nº do Item"},
    {"codprd", "TMOVITENS", "CODPRD", "Produto"},
    {"precoselec", "TMOVITENS", "PRECOUNITARIOSELEC", "Preço Selecionado"},
    {"quantidade", "TMOVITENS", "QUANTIDADE", "Quantidade"},
    {"precounitario", "TMOVITENS", "PRECOUNITARIO", "Preço Unitário"},
    {"valortotal", "TMOVITENS", "VALORTOTALITEM", "Total do Item"},
    {"precotabela", "TMOVITENS", "PRECOTABELA", "Preço de Tabela"},
    {"campolivre", "TMOVITENS", "CAMPOLIVRE", "Campo Livre"},
    {"comprimento", "TMOVITENS", "COMPRIMENTO", "Comprimento"},
    {"largura", "TMOVITENS", "LARGURA", "Largura"},
    {"altura", "TMOVITENS", "ALTURA", "Altura"},
    {"consumoflex", "TMOVITENS", "VALORCONSUMOFLEX", "Flex do Item"},
    {"observacao", "TMOVITENS", "OBSERVACAO", "Observação do item"},
    {"precoeditado", "TMOVITENS", "PRECOTABELAALTERADO", "Preço Editado"},
    {"idpromocao", "TMOVITENS", "IDPROMOCAO", "Promoção"},
    {"codund", "TMOVITENS", "CODUND", "Unidade"},
};

// Linear scan in table order: the first row the predicate accepts supplies the caption, so where
// rows share a key the earlier row wins. With a few dozen rows, scanning on every lookup is cheap.
template <class Igual>
std::string_view legendaOnde(Igual igual) {
  const auto it = std::find_if(std::begin(kCampos), std::end(kCampos), igual);
  // An empty view means no row matched. Callers cannot tell this from a row with an empty caption,
  // but every row has a non-empty one.
  return it == std::end(kCampos) ? std::string_view() : it->legenda;
}

}  // namespace

std::string_view LegendaDaChave(std::string_view chave) {
  // Exact, case-sensitive match on the key. "latitude" and "longitude" each appear under both FCFO
  // and TMOV; the FCFO row is found first, and both rows carry the same caption.
  return legendaOnde([&](const CampoDoApp& c) { return c.chave == chave; });
}

std::string_view LegendaDaColuna(std::string_view tabela, std::string_view coluna) {
  // Both arguments are upper-cased into owned strings, which live through the scan. For example,
  // LegendaDaColuna("tmovitens", "codprd") finds "Produto".
  const std::string t = qv::text::UpperCase(tabela), c = qv::text::UpperCase(coluna);
  // Table and column must both match. OBSERVACAO gives "Observação" under TMOV and "Observação do
  // item" under TMOVITENS.
  return legendaOnde([&](const CampoDoApp& campo) { return campo.tabela == t && campo.coluna == c; });
}

}  // namespace qv::sync
