#include "app/TextReport.h"
#include "recording/SaveGuard.h"

#include <QBuffer>

#include "app/DeltaTime.h"
#include "recording/DFileVKT.h"
#include "recording/VKTDate.h"

#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace reportfmt {

void AppendFixed(std::string& out, double v, int width, int decimals, char dp)
{
    char buf[400];
    if (!std::isfinite(v)) {
        const char* t = std::isnan(v) ? "nan" : (v < 0 ? "-inf" : "inf");
        AppendLeft(out, std::string(std::max<int>(0, width - (int)std::strlen(t)), ' ') + t, 0);
        return;
    }
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    const int len = r.ec == std::errc() ? int(r.ptr - buf) : 0;
    if (dp != '.')
        std::replace(buf, buf + len, '.', dp);
    if (len < width)
        out.append(size_t(width - len), ' ');
    out.append(buf, size_t(len));
}

void AppendInt(std::string& out, long long v, int width, bool zeroPad)
{
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    const int len = int(r.ptr - buf);
    if (len < width) {
        if (zeroPad && v < 0) {
            out.push_back('-');
            out.append(size_t(width - len), '0');
            out.append(buf + 1, size_t(len - 1));
            return;
        }
        out.append(size_t(width - len), zeroPad ? '0' : ' ');
    }
    out.append(buf, size_t(len));
}

void AppendLeft(std::string& out, const std::string& s, int width)
{
    out += s;
    if ((int)s.size() < width)
        out.append(size_t(width - (int)s.size()), ' ');
}

void AppendDate(std::string& out, int32_t date)
{
    int d = 0, m = 0, y = 0;
    if (!DateToDMY(date, d, m, y)) {
        out.append(10, ' ');
        return;
    }
    AppendInt(out, m, 2, true);
    out.push_back('/');
    AppendInt(out, d, 2, true);
    out.push_back('/');
    AppendInt(out, y, 4, true);
}

void AppendHMS(std::string& out, long long seconds)
{
    seconds %= 86400;
    if (seconds < 0)
        seconds += 86400;
    AppendInt(out, seconds / 3600, 2, true);
    out.push_back(':');
    AppendInt(out, seconds / 60 % 60, 2, true);
    out.push_back(':');
    AppendInt(out, seconds % 60, 2, true);
}

QString FixedText(double v, int decimals, QChar dp)
{
    if (!std::isfinite(v))
        return QString::number(v);
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 6);
    std::string sci(buf, r.ptr);
    const auto epos = sci.find('e');
    const int exp10 = std::atoi(sci.c_str() + epos + 1);
    std::string s;
    if (v != 0.0 && exp10 >= 7) {
        // More integer digits than the precision: exponent form.
        std::string mant = sci.substr(0, epos);
        s = mant + "E" + (exp10 < 0 ? "-" : "+");
        std::string e = std::to_string(std::abs(exp10));
        while (e.size() < 3)
            e.insert(e.begin(), '0');
        s += e;
    } else {
        // Round the seven significant digits to the decimals, halves away
        // from zero, on the decimal digits themselves.
        const bool neg = sci[0] == '-';
        std::string digits;
        for (size_t i = neg ? 1 : 0; i < epos; ++i)
            if (std::isdigit((unsigned char)sci[i]))
                digits.push_back(sci[i]);
        // value = 0.digits x 10^(exp10 + 1)
        int intDigits = exp10 + 1;
        const int keep = intDigits + decimals;
        if (keep < 0) {
            digits = "0";
            intDigits = 1;
        } else if (keep < int(digits.size())) {
            const bool up = digits[size_t(keep)] >= '5';
            digits.resize(size_t(keep));
            if (up) {
                int i = keep - 1;
                for (; i >= 0; --i) {
                    if (digits[size_t(i)] == '9') {
                        digits[size_t(i)] = '0';
                    } else {
                        ++digits[size_t(i)];
                        break;
                    }
                }
                if (i < 0) {
                    digits.insert(digits.begin(), '1');
                    ++intDigits;
                }
            }
        }
        // Lay the digits out around the point.
        std::string whole, frac;
        for (int i = 0; i < intDigits; ++i)
            whole.push_back(i < int(digits.size()) ? digits[size_t(i)] : '0');
        for (int i = 0; i < decimals; ++i) {
            const int at = intDigits + i;
            frac.push_back(at >= 0 && at < int(digits.size()) ? digits[size_t(at)] : '0');
        }
        if (whole.empty())
            whole = "0";
        s = (neg && (whole.find_first_not_of('0') != std::string::npos ||
                     frac.find_first_not_of('0') != std::string::npos) ? "-" : "") +
            whole + (decimals > 0 ? "." + frac : std::string());
        if (v == 0.0)
            s = decimals > 0 ? "0." + std::string(size_t(decimals), '0') : "0";
    }
    QString q = QString::fromLatin1(s.c_str());
    if (dp != '.')
        q.replace('.', dp);
    return q;
}

QString DateTextMDY(int32_t date)
{
    int d = 0, m = 0, y = 0;
    if (!DateToDMY(date, d, m, y))
        return {};
    return QString("%1/%2/%3").arg(m).arg(d).arg(y, 4, 10, QChar('0'));
}

QString DateTextPadded(int32_t date)
{
    int d = 0, m = 0, y = 0;
    if (!DateToDMY(date, d, m, y))
        return {};
    return QString("%1/%2/%3").arg(m, 2).arg(d, 2).arg(y, 4, 10, QChar('0'));
}

QString HMSText(long long seconds)
{
    std::string s;
    AppendHMS(s, seconds);
    return QString::fromLatin1(s.c_str());
}

std::string UpperBaseName(const std::string& path)
{
    const QString name = QFileInfo(QString::fromLocal8Bit(path.c_str())).fileName().toUpper();
    return name.toLocal8Bit().toStdString();
}

int HeaderChannels(const DFileVKT& doc)
{
    return std::min<int>(doc.ChannelCount, doc.Records ? doc.Records->ColumnCount : 0);
}

}  // namespace reportfmt

using namespace reportfmt;

namespace {

void AppendHMSHundredths(std::string& out, long long hundredths)
{
    if (hundredths < 0)
        hundredths = 0;
    AppendHMS(out, hundredths / 100);
    out.push_back('.');
    AppendInt(out, hundredths % 100, 2, true);
}

void AppendRange(std::string& out, const DColVKT* col, char dp)
{
    AppendFixed(out, col->RangeMin, 7, 2, dp);
    out += "    ";
    AppendFixed(out, col->RangeMin + col->RangeSpan, 7, 2, dp);
}

}  // namespace

void AppendReportHeader(std::string& out, const DFileVKT& doc, const ExportOptions& opt)
{
    const char dp = opt.decimalPoint;
    const int ch = HeaderChannels(doc);
    // 1
    out += "Well Name   : ";
    AppendLeft(out, TextOf(doc.WellName), 15);
    out += "          Sample Window :  ";
    if (opt.bar) {
        AppendFixed(out, doc.SampleWindow * SampleWindowToBar, 7, 3, dp);
        out += " bar\r\n";
    } else {
        AppendFixed(out, doc.SampleWindow * 0.001, 7, 2, dp);
        out += " PSI\r\n";
    }
    // 2
    out += "Started on  : ";
    AppendDate(out, doc.StartDate);
    out += " at ";
    AppendHMS(out, doc.StartTime / 100);
    out += "   Sample Rate   :    ";
    AppendHMSHundredths(out, doc.SampleRate);
    out += "\r\n";
    // 3
    const long long maxInterval = doc.SampleWindow != 0 ? 30LL * doc.SampleRate : doc.SampleRate;
    out += "Ended on    : ";
    AppendDate(out, doc.EndDate);
    out += " at ";
    AppendHMS(out, doc.EndTime / 100);
    out += "   Max. Interval :    ";
    AppendHMSHundredths(out, maxInterval);
    out += "\r\n";
    // 4
    out += "Number of Records : ";
    AppendInt(out, doc.RecordCount, 0);
    out += "\r\n";
    // 5
    out += "Serial Number     : " + TextOf(doc.SerialNumber);
    if (doc.ChannelCount > 1)
        out += "                        MIN        MAX";
    out += "\r\n";
    // 6
    if (doc.ChannelCount > 1) {
        out += "                                       Ch 1   ";
        if (ch > 1)
            AppendRange(out, doc.Column(1), dp);
        out += "\r\n";
    }
    // 7
    out += "Filename          : ";
    AppendLeft(out, UpperBaseName(opt.fileName), 18);
    if (ch > 2) {
        out += " Ch 2   ";
        AppendRange(out, doc.Column(2), dp);
    }
    out += "\r\n";
    // 8
    out += std::string(80, '-') + "\r\n";
    // 9
    out += "   Date          Time     Sample      ";
    AppendLeft(out, ch > 0 ? TextOf(doc.Column(0)->Name) : std::string(), 12);
    for (int k = 1; k < std::min(ch, 3); ++k)
        AppendLeft(out, TextOf(doc.Column(k)->Name), 12);
    out += "\r\n";
    // 10
    out += "                                      ";
    std::string units0 = ch > 0 ? TextOf(doc.Column(0)->Units) : std::string();
    if (opt.bar && units0 == "PSIA")
        units0 = "bar";
    AppendLeft(out, units0, 12);
    for (int k = 1; k < std::min(ch, 3); ++k)
        AppendLeft(out, TextOf(doc.Column(k)->Units), 12);
    out += "\r\n";
    // 11
    out += std::string(80, '-') + "\r\n";
}

namespace {

// Collects output and hands it to the device in large pieces.
class ChunkWriter {
public:
    explicit ChunkWriter(QIODevice& dev) : dev_(dev) { buf_.reserve(Limit + 512); }
    std::string& buf() { return buf_; }
    bool MaybeFlush() { return buf_.size() >= Limit ? Flush() : ok_; }
    bool Flush()
    {
        if (ok_ && !buf_.empty()) {
            const qint64 n = dev_.write(buf_.data(), qint64(buf_.size()));
            ok_ = n == qint64(buf_.size());
        }
        buf_.clear();
        return ok_;
    }
    QString Error() const { return dev_.errorString(); }

private:
    static constexpr size_t Limit = 1 << 20;
    QIODevice& dev_;
    std::string buf_;
    bool ok_ = true;
};

template <class V, class T = typename V::value_type>
T At(const V& v, int i)
{
    return size_t(i) < v.size() ? v[size_t(i)] : T{};
}

}  // namespace

bool WriteTextReport(QIODevice& dev, const DFileVKT& doc, const ExportOptions& opt,
                     const ExportProgress& progress, QString* error)
{
    ChunkWriter w(dev);
    AppendReportHeader(w.buf(), doc, opt);
    const DRecordVKT& rec = *doc.Records;
    const int n = doc.UsableRecords();
    const int cols = rec.ColumnCount;
    const char dp = opt.decimalPoint;
    const long long step = std::max(1, n / 100);
    long long sum = 0;
    int32_t previous = 0;
    for (int i = 0; i < n; ++i) {
        if (progress && i % step == 0)
            progress(i, n);
        const int32_t tod = At(rec.TimesOfDay, i);
        if (tod == previous)
            sum += doc.SampleRate;
        else
            sum = 0;
        previous = tod;
        std::string& out = w.buf();
        out.push_back(' ');
        AppendDate(out, At(rec.Dates, i));
        out += "    ";
        AppendHMS(out, tod);
        out.push_back('.');
        AppendInt(out, ((sum % 100) + 100) % 100, 2, true);
        AppendInt(out, At(rec.RecordNumbers, i), 9);
        for (int k = 0; k < cols; ++k) {
            const DColVKT* c = rec.Columns[size_t(k)].get();
            double v = c ? At(c->Values, i) : 0.0;
            if (k == 0 && opt.bar)
                v *= PsiToBar;
            AppendFixed(out, v, 12, 2, dp);
        }
        out += "\r\n";
        if (!w.MaybeFlush())
            break;
    }
    if (progress)
        progress(n, n);
    if (!w.Flush()) {
        if (error)
            *error = w.Error();
        return false;
    }
    return true;
}

bool ExportToFile(int kind, const QString& fileName, const DFileVKT& doc, const ExportOptions& opt,
                  const ExportProgress& progress, QString* error)
{
    // Built in memory, then written as saves are: a temporary file in the
    // same folder, every write checked and flushed, renamed into place only
    // when complete. A full disk leaves no partial file.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString why;
    bool ok = false;
    if (kind == ExportTextReport) {
        ExportOptions o = opt;
        o.fileName = fileName.toLocal8Bit().toStdString();
        ok = WriteTextReport(buffer, doc, o, progress, &why);
    } else {
        ok = WriteDeltaTimeRows(buffer, doc, opt, &why);
    }
    buffer.close();
    if (!ok) {
        if (error)
            *error = QString("Cannot write %1: %2").arg(fileName, why);
        return false;
    }
    std::string reason;
    if (!WriteFileSafely(fileName.toLocal8Bit().toStdString(), buffer.data().toStdString(), &reason, false)) {
        if (error)
            *error = QString::fromLocal8Bit(reason.c_str());
        return false;
    }
    return true;
}
