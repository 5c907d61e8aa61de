/*
 * Tests IniFile reads. A missing file reports exists false and returns the caller's default.
 * Section and key names match regardless of case, while spaces around "=", CRLF endings and raw
 * values such as "09090" are kept as text. An empty value overrides the default, and keys are
 * looked up only in their own section.
 */
#include "IniFile.h"

#include "TempDir.h"

using qv::os::IniFile;

using IniFileTest = TempDirTest;

TEST_F(IniFileTest, MissingFileGivesDefaults) {
  const IniFile ini(dir_ / "multiplainstancia.ini");
  EXPECT_FALSE(ini.exists());
  EXPECT_EQ(ini.read("Configuracao", "Ativo", "0"), "0");
}

TEST_F(IniFileTest, NamesMatchWithoutRegardToCaseAndValuesAreText) {
  writeFile(dir_ / "m.ini", "[CONFIGURACAO]\r\nATIVO = 1\r\nPorta=09090\r\nVazio=\r\n[Customizacao]\r\nVendas=2\r\n");
  const IniFile ini(dir_ / "m.ini");
  EXPECT_TRUE(ini.exists());
  EXPECT_EQ(ini.read("Configuracao", "ativo", "0"), "1");
  EXPECT_EQ(ini.read("configuracao", "PORTA", "8080"), "09090");
  EXPECT_EQ(ini.read("Configuracao", "Vazio", "x"), "");  // a key that is there but empty is empty
  EXPECT_EQ(ini.read("Configuracao", "Vendas", "3"), "3");  // keys belong to their section
}
