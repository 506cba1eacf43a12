#include "app/DeltaTime.h"

#include "recording/DFileVKT.h"

#include <QIODevice>

using namespace reportfmt;

void AppendDeltaTimeRow(std::string& out, const DFileVKT& doc, int i, const ExportOptions& opt)
{
    const DRecordVKT& rec = *doc.Records;
    const char dp = opt.decimalPoint;
    const uint32_t t = size_t(i) < rec.Times.size() ? rec.Times[size_t(i)] : 0u;
    out += "  ";
    AppendFixed(out, double(t) / 360000.0, 15, 6, dp);
    const int cols = rec.ColumnCount;
    if (cols > 0) {
        const DColVKT* c0 = rec.Columns[0].get();
        double p = c0 && size_t(i) < c0->Values.size() ? c0->Values[size_t(i)] : 0.0;
        if (opt.bar)
            p *= PsiToBar;
        out += "  ";
        AppendFixed(out, p, 15, 2, dp);
        out += " ";
        for (int k = 1; k < cols; ++k) {
            const DColVKT* c = rec.Columns[size_t(k)].get();
            AppendFixed(out, c && size_t(i) < c->Values.size() ? c->Values[size_t(i)] : 0.0, 15, 2, dp);
        }
    }
    out += "\r\n";
}

bool WriteDeltaTimeRows(QIODevice& dev, const DFileVKT& doc, const ExportOptions& opt, QString* error)
{
    std::string buf;
    const size_t limit = 1 << 20;
    buf.reserve(limit + 512);
    const int n = doc.UsableRecords();
    for (int i = 0; i < n; ++i) {
        AppendDeltaTimeRow(buf, doc, i, opt);
        if (buf.size() >= limit || i == n - 1) {
            if (dev.write(buf.data(), qint64(buf.size())) != qint64(buf.size())) {
                if (error)
                    *error = dev.errorString();
                return false;
            }
            buf.clear();
        }
    }
    return true;
}
