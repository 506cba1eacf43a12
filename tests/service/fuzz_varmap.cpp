// Fuzzes the variable map reader: any ini text, read as a map of every
// revision it lists, then every variable's table texts against a small
// image. Nothing may throw, every main variable has an address in 1..0x7FFF
// and the texts stay bounded.
#include "recording/HexArray.h"
#include "service/VarMap.h"
#include "tests/support/FuzzSupport.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool raw = data[0] & 1;
    const std::string text = fuzzsupport::Text(data, size, 1);
    varmap::IniFile ini;
    ini.Parse(text);
    static HexArray image(0x8000);
    std::vector<std::string> revisions = varmap::RevisionsOf(ini);
    revisions.push_back("Rev1021");
    for (const std::string& r : revisions) {
        int ma = 0, mi = 0;
        varmap::ParseRevisionName(r, ma, mi);
        const varmap::Map m = varmap::ReadVarMap(ini, "fuzz.ini", 6, r, raw);
        for (const varmap::VarList* l : {&m.MainVars, &m.CSIOPVars, &m.RTCVars}) {
            for (size_t i = 0; i < l->size(); ++i) {
                const int32_t a = (*l)[i].Vals.Address;
                fuzzsupport::Check(a >= 0 && a <= 0x7FFF);
                if (l == &m.MainVars)
                    fuzzsupport::Check(a != 0);
                fuzzsupport::Check(varmap::ValueText(image, *l, i).size() < 64);
                fuzzsupport::Check(varmap::HexText(image, *l, i).size() <= 3 * 0x8000);
            }
        }
    }
    return 0;
}
