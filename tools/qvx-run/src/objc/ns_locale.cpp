// The port's one locale (English, United States), its one time zone (UTC)
// and the date formatter that writes dates in it.
#include <array>
#include <optional>

#include "host/machine.h"
#include "objc/date_format.h"
#include "objc/foundation_methods.h"
#include "objc/foundation_rows.h"
#include "objc/host_objects.h"
#include "uikit/shared_instances.h"

namespace qvx {
namespace {

// The current, autoupdating and system locales are one shared object, so the game may compare them
// by pointer.
uint32_t the_locale(Machine& machine, Cpu&, const MsgArgs&) { return shared_instance(machine, "NSLocale"); }

uint32_t preferred_languages(Machine& machine, Cpu&, const MsgArgs&) {
    return make_ns_array(machine, to_ns_strings(machine, {"en"}));
}

// Must agree with the codes locale_object_for_key gives: "en" for the language and "US" for the
// country.
uint32_t locale_identifier(Machine& machine, Cpu&, const MsgArgs&) { return make_ns_string(machine, "en_US"); }

// Keys are matched by their text, so a key string the game built itself works as well as the
// framework's constant. Any other key answers nil.
uint32_t locale_object_for_key(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const std::string key = foundation_text_arg(machine, cpu, args, 0);
    if (key == "kCFLocaleCountryCodeKey") return make_ns_string(machine, "US");
    if (key == "kCFLocaleLanguageCodeKey") return make_ns_string(machine, "en");
    return 0;
}

// timeZoneWithName: lands here too; the name is not read and the same zone is returned.
uint32_t the_time_zone(Machine& machine, Cpu&, const MsgArgs&) { return shared_instance(machine, "NSTimeZone"); }

uint32_t set_date_format(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    // The formatter's whole state is this one string. A second call replaces the first format, and
    // the text is a copy, so changing the game's string afterwards has no effect.
    store_host_object(machine, args.receiver, HostString{foundation_text_arg(machine, cpu, args, 0)});
    return 0;
}

// A formatter that was never given a format has no HostString and uses kDefaultDateFormat.
uint32_t string_from_date(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    const HostString* format = host_object_as<HostString>(machine, args.receiver);
    const uint32_t date = foundation_arg(machine, cpu, args, 0);
    // Nil and objects that are no dates both end as a null payload, which goes on as nullopt;
    // unix_seconds_of then settles which time is written.
    const HostDate* payload = date == 0 ? nullptr : host_object_as<HostDate>(machine, date);
    const int64_t seconds = unix_seconds_of(payload ? std::optional<double>(payload->seconds) : std::nullopt);
    // The view into the stored format is needed only while format_date runs, which finishes before
    // make_ns_string adds an object.
    return make_ns_string(machine,
                          format_date(format ? std::string_view(format->text) : kDefaultDateFormat, date_fields(seconds)));
}

// setLocale: and setTimeZone: are accepted without effect, because string_from_date consults
// neither a locale nor a zone.
constexpr std::array kRows = {
    MethodRow{"NSLocale", true, "currentLocale", the_locale},
    MethodRow{"NSLocale", true, "autoupdatingCurrentLocale", the_locale},
    MethodRow{"NSLocale", true, "systemLocale", the_locale},
    MethodRow{"NSLocale", true, "preferredLanguages", preferred_languages},
    MethodRow{"NSLocale", false, "localeIdentifier", locale_identifier},
    MethodRow{"NSLocale", false, "objectForKey:", locale_object_for_key},
    MethodRow{"NSTimeZone", true, "localTimeZone", the_time_zone},
    MethodRow{"NSTimeZone", true, "systemTimeZone", the_time_zone},
    MethodRow{"NSTimeZone", true, "defaultTimeZone", the_time_zone},
    MethodRow{"NSTimeZone", true, "timeZoneWithName:", the_time_zone},
    MethodRow{"NSDateFormatter", false, "setDateFormat:", set_date_format},
    MethodRow{"NSDateFormatter", false, "stringFromDate:", string_from_date},
    MethodRow{"NSDateFormatter", false, "setLocale:", foundation_do_nothing},
    MethodRow{"NSDateFormatter", false, "setTimeZone:", foundation_do_nothing},
};

}  // namespace

std::span<const MethodRow> ns_locale_rows() { return kRows; }

}  // namespace qvx
