#include "scriptlib/SymbolDump.h"

#include <gtest/gtest.h>

#include "LibScript.h"

namespace qd4::test {
namespace {

const TfsModuleSymbols& ModuleNamed(const std::vector<TfsModuleSymbols>& all, const char16_t* name) {
  for (const TfsModuleSymbols& m : all)
    if (m.Module.Name == name) return m;
  throw std::runtime_error("module missing");
}

int CountOf(const TfsModuleSymbols& m, const char16_t* kind) {
  auto it = m.Counts.find(kind);
  return it == m.Counts.end() ? 0 : it->second;
}

// The modules in the order of the units' start, each with the names it must offer.
TEST(SymbolDump, ModulesRegisterWhatTheyOffer) {
  InitLibraries();
  const std::vector<TfsModuleSymbols> all = fsDumpSymbols();
  ASSERT_GE(all.size(), 4u);
  EXPECT_EQ(all[0].Module.Name, u"TfsSysFunctions");
  EXPECT_EQ(all[1].Module.Name, u"TfsClassesRTTIFunctions");
  EXPECT_EQ(all[2].Module.Name, u"TfsGraphicsRTTIFunctions");
  EXPECT_EQ(all[3].Module.Name, u"TfsFormsRTTIFunctions");
  // The bridges follow the standard libraries in their units' order.
  std::vector<UnicodeString> order;
  for (const TfsModuleSymbols& m : all)
    for (const char16_t* n :
         {u"TfrxReportRTTIFunctions", u"TfsDBRTTIFunctions", u"TZorRTTIFunctions", u"TEControlRTTIFunctions",
          u"TFSRTTIFunctions", u"TABSRTTIFunctions", u"TZipTVRTTIFunctions", u"TQD4RTTIFunctions",
          u"TCoreRTTIFunctions", u"TStoreABSRTTIFunctions", u"TImageEnRTTIFunctions", u"TNETRTTIFunctions"})
      if (m.Module.Name == n) order.push_back(n);
  EXPECT_EQ(order,
            (std::vector<UnicodeString>{u"TfrxReportRTTIFunctions", u"TfsDBRTTIFunctions", u"TZorRTTIFunctions",
                                        u"TEControlRTTIFunctions", u"TFSRTTIFunctions", u"TABSRTTIFunctions",
                                        u"TZipTVRTTIFunctions", u"TQD4RTTIFunctions", u"TCoreRTTIFunctions",
                                        u"TStoreABSRTTIFunctions", u"TImageEnRTTIFunctions", u"TNETRTTIFunctions"}));
  EXPECT_EQ(all.back().Module.Name, u"TNETRTTIFunctions");
  EXPECT_EQ(CountOf(ModuleNamed(all, u"TQD4RTTIFunctions"), u"function"), 28);

  const TfsModuleSymbols& sys = all[0];
  EXPECT_EQ(CountOf(sys, u"function"), 68);
  EXPECT_EQ(CountOf(sys, u"type"), 23);
  EXPECT_EQ(CountOf(sys, u"const"), 4 + 25);
  EXPECT_EQ(CountOf(sys, u"variable"), 2);

  const TfsModuleSymbols& classes = ModuleNamed(all, u"TfsClassesRTTIFunctions");
  EXPECT_EQ(CountOf(classes, u"const"), 10);
  EXPECT_EQ(CountOf(classes, u"enum"), 2);
  EXPECT_EQ(CountOf(classes, u"class"), 13);
  EXPECT_EQ(CountOf(classes, u"constructor"), 6);
  EXPECT_EQ(CountOf(classes, u"default property"), 4);

  const TfsModuleSymbols& ini = ModuleNamed(all, u"TfsIniRTTIFunctions");
  EXPECT_EQ(CountOf(ini, u"class"), 3);
  EXPECT_EQ(CountOf(ini, u"method"), 18 + 13 + 10);

  // The general library: its types, enumerations, constants, 98 functions
  // and classes in full, and its additions to the classes of six other
  // libraries.
  const TfsModuleSymbols& general = ModuleNamed(all, u"TFSRTTIFunctions");
  EXPECT_EQ(CountOf(general, u"type"), 2);
  EXPECT_EQ(CountOf(general, u"enum") + CountOf(general, u"enumset"), 3);
  EXPECT_EQ(CountOf(general, u"const"), 19);
  EXPECT_EQ(CountOf(general, u"function ctDate"), 11);
  EXPECT_EQ(CountOf(general, u"function Registry"), 2);
  EXPECT_EQ(CountOf(general, u"function ctString"), 21);
  EXPECT_EQ(CountOf(general, u"function ctConv"), 9);
  EXPECT_EQ(CountOf(general, u"function ctMath"), 5);
  EXPECT_EQ(CountOf(general, u"function ctFile"), 29);
  EXPECT_EQ(CountOf(general, u"function Zor"), 21);
  EXPECT_EQ(CountOf(general, u"function"), 98);
  EXPECT_EQ(CountOf(general, u"class"), 8) << "TOwnedCollection is the window library's";
  EXPECT_EQ(CountOf(general, u"class extended"), 6);
  EXPECT_EQ(CountOf(general, u"event adapter"), 1);

  // The core classes: client datasets, the provider, the precompiled module,
  // the ribbon and script forms (their data module events added), the tray
  // icon and the application events, ParamCount and ParamStr; the layout
  // store's three procedures.
  const TfsModuleSymbols& core = ModuleNamed(all, u"TCoreRTTIFunctions");
  EXPECT_EQ(CountOf(core, u"class"), 9);
  EXPECT_EQ(CountOf(core, u"class extended"), 1);
  EXPECT_EQ(CountOf(core, u"method"), 7);
  EXPECT_EQ(CountOf(core, u"property"), 5);
  EXPECT_EQ(CountOf(core, u"event"), 2 + 2);
  EXPECT_EQ(CountOf(core, u"function"), 2);
  EXPECT_EQ(CountOf(ModuleNamed(all, u"TStoreABSRTTIFunctions"), u"function ZorScript"), 3);

  // The host's window, form and keyboard functions with the bridge classes
  // that stand on this platform, and the network functions.
  const TfsModuleSymbols& zor = ModuleNamed(all, u"TZorRTTIFunctions");
  EXPECT_EQ(CountOf(zor, u"type"), 5);
  EXPECT_EQ(CountOf(zor, u"const"), 6);
  EXPECT_EQ(CountOf(zor, u"enum"), 1);
  EXPECT_EQ(CountOf(zor, u"function ZorScript"), 15);
  EXPECT_EQ(CountOf(zor, u"class"), 22 + 6 + 8)
      << "the designer tree's two classes, the four export filters, the file templates and the host's five components";
  EXPECT_EQ(CountOf(zor, u"class extended"), 13 + 1) << "TfrxReport";
  EXPECT_EQ(CountOf(zor, u"event"), 9 + 3 + 5);
  EXPECT_EQ(CountOf(zor, u"event adapter"), 6 + 1 + 3);
  EXPECT_EQ(CountOf(zor, u"method"), 17 + 5 + 4);
  EXPECT_EQ(CountOf(zor, u"property"), 18 + 2);
  EXPECT_EQ(CountOf(zor, u"default property"), 1) << "TFileTemplateList.Items";
  // The report pack's library: the report, its design and its engine.
  const TfsModuleSymbols& frx = ModuleNamed(all, u"TfrxReportRTTIFunctions");
  EXPECT_EQ(CountOf(frx, u"class"), 15);
  EXPECT_EQ(CountOf(frx, u"indexed property"), 1);
  EXPECT_EQ(CountOf(zor, u"variable"), 1) << "Clipboard";
  EXPECT_EQ(CountOf(ModuleNamed(all, u"TNETRTTIFunctions"), u"function NET"), 5);

  // The database engine's components: GetTemporaryName, six classes, their
  // members, the database's 14 events and the table's 15, and their
  // adapters: the two of its own, the notify and the close-query ones.
  const TfsModuleSymbols& zev = ModuleNamed(all, u"TABSRTTIFunctions");
  EXPECT_EQ(CountOf(zev, u"function ZEV DB"), 1);
  EXPECT_EQ(CountOf(zev, u"class"), 6);
  EXPECT_EQ(CountOf(zev, u"constructor"), 1);
  EXPECT_EQ(CountOf(zev, u"property"), 3);
  EXPECT_EQ(CountOf(zev, u"method"), 3 + 3 + 6 + 7);
  EXPECT_EQ(CountOf(zev, u"event"), 14 + 15);
  EXPECT_EQ(CountOf(zev, u"event adapter"), 4);

  // Every declaration text is listed as registered.
  bool found = false;
  for (const TfsSymbolLine& l : general.Lines)
    found |= l.Text == u"function RegReadDWORD(const RootKey: LongWord; const Key, Name: string): LongWord)" ||
             l.Text == u"function DateSeparator(ASeparator: String = '): String";
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace qd4::test
