/*
 * Builds three PDF prints from database rows with the report engine. Each Imprime function fills a
 * Layout with band builders for title, headers, footers and summary, opens a Printer on the output
 * path, prints detail bands and calls Finish. Detail bands record running sums with Sum, and
 * footers and summaries read them back per page through Totals Page or for the whole report
 * through Totals Report. The anonymous-namespace helpers read columns tolerantly, so a missing,
 * null or unreadable value becomes empty text or a default amount. Bands that never change are
 * built once and captured by copy.
 */
#include "monitoring/Relatorios.h"

#include <cmath>

#include "platform/report/Formats.h"
#include "platform/report/Picture.h"
#include "platform/report/Printer.h"

namespace qv::monitoring {

namespace {

using qv::db::Currency;
using qv::db::Row;
using namespace qv::report;

const Color kRegraClara = Color::Hex(0xC8C8C8);
const Color kFaixaInicio = Color::Hex(0xDCE6F2);
const Color kFaixaFim = Color::Hex(0xFFFFFF);
// Every full-width rule, gradient and footer text spans from 0 to this width, so all bands share
// one right edge.
constexpr double kLargura = kPrintableWidthMm;

// A missing column gives an empty text, so callers can concatenate fields without checking each
// one.
std::string Texto(const Row& row, const char* coluna) { return row.has(coluna) ? row[coluna].asString() : ""; }

// A missing or null column, or one whose asCurrency throws, yields a default-constructed Currency,
// so one bad amount prints as that default instead of stopping the whole print.
Currency Valor(const Row& row, const char* coluna) {
  if (!row.has(coluna) || row[coluna].isNull()) return {};
  try {
    return row[coluna].asCurrency();
  } catch (const std::exception&) {
    return {};
  }
}

// Quantities go through asDouble and then Currency, so they print with Money's formatting; the
// same missing, null or throwing cases print Money of a default Currency.
std::string Quantia(const Row& row, const char* coluna) {
  if (!row.has(coluna) || row[coluna].isNull()) return Money(Currency{});
  try {
    return Money(Currency::fromDouble(row[coluna].asDouble()));
  } catch (const std::exception&) {
    return Money(Currency{});
  }
}

Style Negrito(double size = 9) { return Style().Size(size).Bold(); }
Style ValorNegrito() { return Style().Bold().Right(); }

DocumentInfo Documento(std::string titulo) { return {std::move(titulo), "Quorvo", "", "Quorvo"}; }

// The report title of every print: the branch logo, the company's name, CNPJ and telephone, and
// the print time. `desloca`: without a logo the company texts move to the left edge.
BandBuilder Titulo(const Row& dados, const char* fantasia, const char* rotuloTelefone, bool desloca) {
  auto logo = Picture::Decode(Texto(dados, "LOGOTIPO"));
  // The company texts sit at x 28, right of the 25 mm logo box; when the logo tests false and
  // desloca is set they start at 0 instead.
  const double x = (logo || !desloca) ? 28 : 0;
  Band band(24);
  band.Image({0, 0, 25, 20}, logo)
      .Text({x, 1, 110, 7}, Texto(dados, fantasia), Negrito(12))
      .Text({x, 9, 30, 5}, "CPF/CNPJ.:  ")
      .Text({x + 30, 9, 80, 5}, Texto(dados, "CNPJEMP"))
      .Text({x, 14, 30, 5}, rotuloTelefone)
      .Text({x + 30, 14, 80, 5}, Texto(dados, "TELEMP"))
      .Text({130, 1, 60, 5}, "Horário Impressão:", Style().Right())
      .Text({130, 6, 60, 5}, PrintTime(), ValorNegrito())
      .HRule(22, 0, kLargura, 0.4);
  // The band is built once and copied into the builder, so every call returns the same title
  // whatever the Totals.
  return [band](const Totals&) { return band; };
}

BandBuilder Rodape() {
  return [](const Totals& t) {
    // The page number comes from Totals at print time; on page 3 this prints "... página 3"
    // right-aligned in small grey type.
    return Band(5).Text({0, 0.5, kLargura, 4}, "Quorvo - página " + std::to_string(t.page),
                        Style().Size(7).Right().Colour(Color::Hex(0x666666)));
  };
}

BandBuilder FaixaTitulo(const std::string& titulo) {
  // The title is captured by value, so the builder stays valid after the caller's string is gone.
  return [titulo](const Totals&) {
    return Band(10).Gradient({0, 1, kLargura, 7}, kFaixaInicio, kFaixaFim).Text({2, 1, 120, 7}, titulo, Negrito(11));
  };
}

// A caption and its value on one line of a totals block, underlined by a light rule.
void Total(Band& band, double x, double y, const std::string& rotulo, const std::string& valor) {
  // The caption takes 40 mm and the value 45 mm, and the rule runs x to x+85; with x 0 and 105 the
  // two columns end at 85 and 190.
  band.Text({x, y, 40, 5}, rotulo).Text({x + 40, y, 45, 5}, valor, ValorNegrito());
  band.HRule(y + 5.5, x, x + 85, 0.15, kRegraClara);
}

// ----------------------------------------------------------------------------- RelVenda

Band CabecalhoVenda(const Row& v) {
  // The first line holds the movement number, date and seller; lines at 8 and 13 hold the client
  // captions and values.
  Band band(21);
  band.Text({0, 1, 18, 5}, "Nº Mov.:")
      .Text({18, 1, 32, 5}, Texto(v, "NUMEROMOV"), Negrito())
      .Text({52, 1, 25, 5}, "Data Emissão:")
      .Text({77, 1, 22, 5}, DateBR(v["DATAEMISSAO"]), Negrito())
      .Text({102, 1, 18, 5}, "Vendedor:")
      .Text({120, 1, 70, 5}, Texto(v, "CODVEN1") + " - " + Texto(v, "NOMEVENDEDOR"), Negrito())
      .Text({0, 8, 25, 5}, "Cód. Cliente", Negrito().Center())
      .Text({27, 8, 120, 5}, "Razão/Nome Fantasia", Negrito())
      .Text({150, 8, 40, 5}, "Telefone", Negrito())
      .Text({0, 13, 25, 5}, Texto(v, "CODCFO"), Negrito().Center())
      .Text({27, 13, 120, 5}, Texto(v, "NOMECLIENTE"))
      .Text({150, 13, 40, 5}, Texto(v, "TELEFONE"))
      .HRule(19.5, 0, kLargura, 0.15, kRegraClara);
  return band;
}

Band ColunasVenda() {
  // The x positions and widths here match those of ItemVenda, so each caption sits over its
  // column.
  Band band(6);
  band.Text({0, 0, 10, 5}, "Nº", Style().Center())
      .Text({11, 0, 76, 5}, "Código / Descrição")
      .Text({88, 0, 24, 5}, "Preço/Unidade", Style().Center())
      .Text({112, 0, 22, 5}, "Preço Unitário", Style().Right())
      .Text({135, 0, 15, 5}, "Flex", ValorNegrito())
      .Text({151, 0, 15, 5}, "Quant.", Style().Right())
      .Text({167, 0, 23, 5}, "Total R$", ValorNegrito())
      .HRule(5.5, 0, kLargura, 0.3);
  return band;
}

Band ItemVenda(const Row& item) {
  const Currency total = Valor(item, "VALORTOTALITEM");
  const Currency flex = Valor(item, "VALORCONSUMOFLEX");
  // Quantity stays 0 when it is null or unreadable, and 0 makes PrecoUnitarioComFlex return the
  // plain unit price.
  double quantidade = 0;
  try {
    if (!item["QUANTIDADE"].isNull()) quantidade = item["QUANTIDADE"].asDouble();
  } catch (const std::exception&) {
  }
  Band band(5.5);
  band.Text({0, 0.5, 10, 4.5}, Texto(item, "NSEQ"), Negrito(8).Center())
      .Text({11, 0.5, 76, 4.5}, Texto(item, "CODPRD") + " - " + Texto(item, "NOMEFANTASIA"), Style().Size(8))
      .Text({88, 0.5, 24, 4.5}, Texto(item, "PRECOUNITARIOSELEC") + "  " + Texto(item, "CODUND"),
            Style().Size(8).Center())
      .Text({112, 0.5, 22, 4.5}, Money(PrecoUnitarioComFlex(quantidade, Valor(item, "PRECOUNITARIO"), flex)),
            Style().Size(8).Right())
      .Text({135, 0.5, 15, 4.5}, Money(flex), Negrito(8).Right())
      .Text({151, 0.5, 15, 4.5}, Quantia(item, "QUANTIDADE"), Style().Size(8).Right())
      .Text({167, 0.5, 23, 4.5}, Money(total), Negrito(8).Right())
      .HRule(5.3, 0, kLargura, 0.1, kRegraClara)
      .Sum("TotalLiquido", total)
      .Sum("TotalFlex", flex);
  return band;
}

Band ResumoVenda(const Row& v, const Totals& t) {
  Band band(26);
  // A thin gradient strip separates the summary from the last item.
  band.Gradient({0, 1, kLargura, 3}, kFaixaInicio, kFaixaFim);
  Total(band, 0, 6, "Total Desconto:", Money(v["VALORDESC"]));
  Total(band, 0, 12, "Total Acréscimo:", Money(v["VALORDESP"]));
  Total(band, 0, 18, "Total Frete:", Money(v["VALORFRETE"]));
  // The flex the items consumed, as the order view shows it: the movement's own total is kept
  // only for orders that draw on a flex account, and is 0 on the others.
  Total(band, 105, 6, "Total Flex:", Money(t.Report("TotalFlex")));
  // With items summing 100.00 and consumed flex 5.00, Total Bruto prints 105.00.
  Total(band, 105, 12, "Total Bruto:", Money(t.Report("TotalLiquido") + t.Report("TotalFlex")));  // items plus flex
  // The net total comes from the movement row itself, not from the item sums.
  Total(band, 105, 18, "Total Líquido:", Money(v["VALORLIQUIDO"]));
  return band;
}

// ----------------------------------------------------------------------------- RelFollowUp

Band MovimentoFollowUp(const Row& m) {
  struct Coluna {
    const char* titulo;
    const char* campo;
  };
  // Each entry pairs a caption with the column it prints; xContato and wContato give the same four
  // columns their position and width.
  static const Coluna contatos[] = {
      {"Cód. Cliente", "CODCFO"}, {"Razão/Nome Fantasia", "NOMECLIENTE"}, {"Telefone", "TELEFONE"},
      {"Telefone 2", "TELEFONE2"}};
  static const double xContato[] = {0, 27, 110, 150}, wContato[] = {25, 80, 38, 40};
  static const Coluna valores[] = {{"Valor Bruto R$", "VALORBRUTO"},       {"Valor Frete R$", "VALORFRETE"},
                                   {"Valor Desconto R$", "VALORDESC"},     {"Valor Despesa R$", "VALORDESP"},
                                   {"Valor Líquido R$", "VALORLIQUIDO"}};
  Band band(34);
  band.Text({0, 1, 20, 5}, "Venda Nº:")
      .Text({20, 1, 30, 5}, Texto(m, "NUMEROMOV"), Negrito())
      .Text({52, 1, 25, 5}, "Data Emissão:")
      .Text({77, 1, 22, 5}, m.has("DATAEMISSAO") ? DateDots(m["DATAEMISSAO"]) : "", Negrito())
      .Text({102, 1, 18, 5}, "Vendedor: ")
      .Text({120, 1, 70, 5}, Texto(m, "CODVEN1") + " - " + Texto(m, "NOME"), Negrito())
      .HRule(6.5, 0, kLargura, 0.15, kRegraClara);
  // The bound 4 matches the four entries of contatos, xContato and wContato.
  for (int i = 0; i < 4; ++i)
    band.Text({xContato[i], 8, wContato[i], 5}, contatos[i].titulo, Negrito())
        .Text({xContato[i], 13, wContato[i], 5}, Texto(m, contatos[i].campo));
  band.HRule(18.5, 0, kLargura, 0.15, kRegraClara);
  // Five value columns 38 mm apart start at x 0, 38, 76, 114 and 152; each is 37 wide, so the last
  // ends at 189.
  for (int i = 0; i < 5; ++i)
    band.Text({i * 38.0, 20, 37, 5}, valores[i].titulo, Negrito().Right())
        .Text({i * 38.0, 25, 37, 5}, Money(m[valores[i].campo]), Style().Right());
  // The page footer and the summary read this sum; Valor turns a missing or bad net value into a
  // default amount rather than stopping the print.
  band.HRule(32, 0, kLargura, 0.4).Sum("TotalPagina", Valor(m, "VALORLIQUIDO"));
  return band;
}

// ----------------------------------------------------------------------------- RelPreCad

Band FichaPreCadastro(const Row& c) {
  // The whole client sheet is one 118 mm band, printed once.
  Band band(118);
  const double x4[] = {0, 27, 92, 150}, w4[] = {25, 63, 56, 40};
  const char* titulos1[] = {"Cód. Cliente", "Razão Social", "Nome Fantasia", "Telefone"};
  const std::string valores1[] = {Texto(c, "CODCFO"), Texto(c, "NOME"), Texto(c, "NOMEFANTASIA"), Texto(c, "TELEFONE")};
  const char* titulos2[] = {"CPF/CNPJ", "Cidade/Estado", "CEP", "Telefone 2"};
  const std::string valores2[] = {Texto(c, "CGCCFO"), Texto(c, "CIDADE") + " / " + Texto(c, "CODETD"),
                                  Texto(c, "CEP"), Texto(c, "TELEFONE2")};
  // The second line's first column holds a CNPJ: it takes part of the second column's width.
  const double x2[] = {0, 40, 92, 150}, w2[] = {38, 50, 56, 40};
  // The first row uses the x4 and w4 columns and the second row uses x2 and w2; only the client
  // code is centred.
  for (int i = 0; i < 4; ++i) {
    band.Text({x4[i], 1, w4[i], 5}, titulos1[i], i == 0 ? Negrito().Center() : Negrito())
        .Text({x4[i], 6, w4[i], 5}, valores1[i], i == 0 ? Negrito().Center() : Style())
        .Text({x2[i], 13, w2[i], 5}, titulos2[i], Negrito())
        .Text({x2[i], 18, w2[i], 5}, valores2[i]);
  }
  band.Text({0, 25, 40, 5}, "E-mail", Negrito()).Text({0, 30, 150, 5}, Texto(c, "EMAIL"));
  // Two headed columns, addresses on the left and other details on the right, are split by a
  // vertical rule at x 95.
  band.Gradient({0, 38, 93, 6}, kFaixaInicio, kFaixaFim)
      .Text({2, 38, 80, 6}, "Endereços", Negrito(10))
      .Gradient({97, 38, 93, 6}, kFaixaInicio, kFaixaFim)
      .Text({99, 38, 80, 6}, "Outras Informações", Negrito(10))
      .Rule(95, 38, 95, 117, 0.2, kRegraClara);
  struct Bloco {
    const char* titulo;
    const char *rua, *numero, *bairro, *complemento;
  };
  // Each block names the columns of one address: residential, billing and delivery.
  static const Bloco blocos[] = {{" Residencial", "RUA", "NUMERO", "BAIRRO", "COMPLEMENTO"},
                                 {" Cobrança", "RUAPGTO", "NUMEROPGTO", "BAIRROPGTO", "COMPLEMENTOPGTO"},
                                 {" Entrega", "RUAENTREGA", "NUMEROENTREGA", "BAIRROENTREGA", "COMPLEMENTREGA"}};
  // Each block advances y by 5 for its title, 4 × 4.5 for its lines and 1.5 of gap, 24.5 in all.
  // Blocks start at 46, 70.5 and 95, and the last line ends at 118, the band's height.
  double y = 46;
  for (const auto& b : blocos) {
    band.Text({0, y, 90, 5}, b.titulo, Negrito());
    const std::pair<const char*, const char*> linhas[] = {
        {"Rua:", b.rua}, {"Número:", b.numero}, {"Bairro:", b.bairro}, {"Complemento:", b.complemento}};
    y += 5;
    for (const auto& [rotulo, campo] : linhas) {
      band.Text({3, y, 24, 4.5}, rotulo, Style().Size(8)).Text({27, y, 66, 4.5}, Texto(c, campo), Style().Size(8));
      y += 4.5;
    }
    y += 1.5;
  }
  return band;
}

// As the column footer, these signature lines close every page of the pre-registration print.
BandBuilder Assinaturas() {
  return [](const Totals&) {
    Band band(16);
    band.Text({0, 8, 35, 5}, "Assinatura Cliente:").HRule(12.5, 35, 92, 0.3);
    band.Text({98, 8, 37, 5}, "Assinatura Empresa:").HRule(12.5, 135, kLargura, 0.3);
    return band;
  };
}

}  // namespace

Currency PrecoUnitarioComFlex(double quantidade, Currency precoUnitario, Currency flex) {
  // A zero or non-finite quantity returns the unit price unchanged, which avoids dividing by zero.
  if (quantidade == 0 || !std::isfinite(quantidade)) return precoUnitario;
  // This is the price plus flex per unit, computed in double: quantity 4, price 10.00 and flex
  // 2.00 give (40 + 2) / 4 = 10.50.
  return Currency::fromDouble((quantidade * precoUnitario.toDouble() + flex.toDouble()) / quantidade);
}

void ImprimeRelVenda(const std::filesystem::path& pdf, const Row& venda, const PercorreLinhas& itens) {
  Layout layout;
  layout.title = Titulo(venda, "NOMEFANTASIAEMP", "Telefone..:  ", true);
  const Band cabecalho = CabecalhoVenda(venda);
  // The page header is built once from the order row and copied into each page's builder.
  layout.pageHeader = [cabecalho](const Totals&) { return cabecalho; };
  layout.columnHeader = [](const Totals&) { return ColunasVenda(); };
  layout.columnFooter = [](const Totals& t) {
    return Band(7)
        .HRule(0.5, 0, kLargura, 0.3)
        .Text({100, 1.5, 60, 5}, "Totalizando Página:", Negrito().Right())
        .Text({160, 1.5, 30, 5}, Money(t.Page("TotalLiquido")), ValorNegrito());
  };
  // venda is captured by reference; this is valid because the Printer prints and finishes within
  // this call.
  layout.summary = [&venda](const Totals& t) { return ResumoVenda(venda, t); };
  layout.pageFooter = Rodape();
  Printer printer(pdf, layout, Documento("Movimento " + Texto(venda, "NUMEROMOV")));
  // Each item row becomes a band and is printed at once, so no item rows are held.
  itens([&printer](const Row& item) { printer.Print(ItemVenda(item)); });
  printer.Finish();
}

void ImprimeRelFollowUp(const std::filesystem::path& pdf, const qv::db::Rows& movimentos) {
  Layout layout;
  // Every row carries the company fields, so the first row supplies the title; with no movements
  // the title stays unset.
  if (!movimentos.empty()) layout.title = Titulo(movimentos.front(), "FANTASIAEMP", "Telefone....:", false);
  layout.pageHeader = FaixaTitulo("Follow Up");
  layout.columnFooter = [](const Totals& t) {
    return Band(7)
        .HRule(0.5, 0, kLargura, 0.3)
        .Text({90, 1.5, 70, 5}, "Totalizando Página R$:", Negrito().Right())
        .Text({160, 1.5, 30, 5}, Money(t.Page("TotalPagina")), ValorNegrito());
  };
  // The grand total is the report-wide sum of the same TotalPagina that each page footer shows per
  // page.
  layout.summary = [](const Totals& t) {
    return Band(10)
        .Gradient({0, 1, kLargura, 7}, kFaixaInicio, kFaixaFim)
        .Text({90, 2, 70, 5}, "Total Geral R$:", Negrito(10).Right())
        .Text({160, 2, 30, 5}, Money(t.Report("TotalPagina")), Negrito(10).Right());
  };
  layout.pageFooter = Rodape();
  Printer printer(pdf, layout, Documento("Follow Up"));
  for (const auto& m : movimentos) printer.Print(MovimentoFollowUp(m));
  printer.Finish();
}

void ImprimeRelPreCad(const std::filesystem::path& pdf, const Row& cliente) {
  Layout layout;
  layout.title = Titulo(cliente, "NOMEFANTASIAEMP", "Telefone..:  ", false);
  layout.pageHeader = FaixaTitulo("Pré-Cadastro");
  layout.columnFooter = Assinaturas();
  layout.pageFooter = Rodape();
  Printer printer(pdf, layout, Documento("Pré-Cadastro " + Texto(cliente, "CODCFO")));
  // The client sheet is the only detail band, so this print has no column header or summary.
  printer.Print(FichaPreCadastro(cliente));
  printer.Finish();
}

}  // namespace qv::monitoring
