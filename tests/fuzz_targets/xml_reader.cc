// The XML reader into every SOAP contract root; what it reads must write and
// read back to the same text. Refusals are XmlError only.
#include "tests/fuzz_targets/fuzz_support.hpp"

#include "marrowgate/xmlns/applicationservice/lanterhollow/validate_one_time_password.hpp"
#include "marrowgate/xmlns/tarnwick/prueba.hpp"
#include "marrowgate/xmlns/xml.hpp"

#include <string>
#include <string_view>

namespace fuzz_xml_reader {

namespace xml = marrowgate::xmlns;

// T must be readable from the root it is paired with, and the same root serves both passes.
template <class T>
void check(std::string_view text, xml::QName root) {
    std::string written;
    try {
        written = xml::write(xml::read<T>(text, root));
    } catch (const xml::XmlError&) {
        // Arbitrary bytes need not form a document, so a refusal ends the check for this root only
        // and the caller goes on to the next.
        return;
    }
    // This pass stays outside the try: the writer made this text, so an XmlError here must escape
    // and count as a failure. The comparison is between two written texts, as the fuzzed input may
    // be laid out differently and still mean the same.
    if (xml::write(xml::read<T>(written, root)) != written)
        fuzz_support::fault("read, written and read again: another text");
}

}  // namespace fuzz_xml_reader

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace xml = marrowgate::xmlns;
    namespace lh = marrowgate::xmlns::applicationservice::lanterhollow;
    using fuzz_xml_reader::check;
    fuzz_support::quiet();
    const std::string_view text = fuzz_support::text_of(data, size);
    check<lh::ValidateOneTimePasswordRqType>(text, lh::validateOneTimePasswordRq);
    check<lh::ValidateOneTimePasswordRsType>(text, lh::validateOneTimePasswordRs);
    check<xml::tarnwick::Prueba>(text, {xml::tarnwick::Prueba::xml_namespace, xml::tarnwick::Prueba::xml_root});
    check<xml::tarnwick::PruebaResponse>(
        text, {xml::tarnwick::PruebaResponse::xml_namespace, xml::tarnwick::PruebaResponse::xml_root});
    return 0;
}
