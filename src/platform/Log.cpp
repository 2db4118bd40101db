/*
 * Escapes a message and hands it to the sink if one is set, otherwise writes it to the stream;
 * both settings are process-wide.
 */
#include "platform/Log.h"

#include "platform/PrintableText.h"

namespace {

std::FILE* g_stream = nullptr;
// Built on first use, so it can be used during static initialisation.
std::function<void(const QString&)>& sink() {
    static std::function<void(const QString&)> s;
    return s;
}

} // namespace

void Log::line(const QString& text) {
    // Messages carry paths and names from outside; one message stays one line.
    const QString printable = printableText(text);
    if (sink()) {
        sink()(printable);
        return;
    }
    std::FILE* stream = g_stream ? g_stream : stdout;
    const QByteArray bytes = printable.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    // Flushed per line, so a pipe or file gets each message at once.
    std::fflush(stream);
}

void Log::setStream(std::FILE* stream) {
    g_stream = stream;
}

void Log::setSink(std::function<void(const QString&)> s) {
    sink() = std::move(s);
}
