#pragma once
// What the definition reader and the dictionary share.

#include <QString>

#include <stdexcept>

namespace zq::standin {

// A fault of a definition: the message names the place (the JSON path) and the problem. Thrown
// and caught inside the reader only.
class DefinitionError final : public std::runtime_error
{
public:
    explicit DefinitionError(QString message)
        : std::runtime_error("definition error")
        , message_(std::move(message))
    {
    }
    [[nodiscard]] const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

// The built-in definitions, compiled in from definitions/*.json.
extern const char kStandinStandardDefinitions[];
extern const char kStandinDemoDefinitions[];

} // namespace zq::standin
