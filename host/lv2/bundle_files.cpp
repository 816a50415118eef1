// Writes the bundle's turtle at build time: the manifest, the plug-in with its ports and
// editor, and the presets, from the same tables the bridge and `kerrow presets` use.
//
//   kerrow_lv2_bundle_files DIR PLUGIN_BINARY UI_BINARY

#include "host/lv2/chain_ports.h"
#include "host/lv2/curve_ports.h"
#include "host/program/presets.h"

#include <charconv>
#include <fstream>
#include <iostream>
#include <string>

namespace {

using namespace kerrow::lv2;

// Both plug-ins point here with lv2:project; writePlugin describes the project itself once.
constexpr char kProjectUri[] = "urn:kerrow:project";
constexpr char kMaintainerName[] = "Kerrow maintainers";
constexpr char kMaintainerMail[] = "maintainers@kerrow.invalid";
// The terms the software is under, as the package states them: the bundle carries the file.
constexpr char kLicense[] = "copyright";

// Each of the three files starts with this block, because a turtle prefix holds only in the
// document that declares it. A writer that uses a new vocabulary needs its prefix added here.
constexpr char kPrefixes[] = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                             "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                             "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                             "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                             "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
                             "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
                             "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                             "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                             "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                             "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                             "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
                             "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                             "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
                             "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n\n";

// Nothing is escaped, so the text has to be a valid URI reference already: a space or a '>' in it
// would break the turtle.
std::string uri(const std::string& text) {
    return "<" + text + ">";
}

// A turtle decimal, one digit after the point whatever the locale.
std::string decimal(float value) {
    char text[32];
    // Fixed notation keeps an exponent out of the number, which turtle would read as a double. The
    // buffer is ample for the port ranges, where 4096 becomes "4096.0"; a float near 1e38 would
    // need about 40 characters.
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    return std::string(text, end.ptr);
}

// The manifest and presets.ttl both build a preset's subject here, so the two descriptions join
// into one resource. The name goes in as it stands and must suit a URI.
std::string presetUri(std::string_view name) {
    return uri(std::string(kPluginUri) + "#preset-" + std::string(name));
}

std::string portName(const CurvePort& port) {
    return "Point " + std::to_string(port.point) + (port.isX ? " in" : " out");
}

constexpr const char* kPlugins[] = {kPluginUri, kStereoPluginUri};

// Hosts read the manifest first, so it holds just enough to find things: types, binaries, and in
// rdfs:seeAlso the files with the rest. Those file names are relative to the manifest and must
// match the ones main writes.
void writeManifest(std::ostream& out, const std::string& plugin, const std::string& editor) {
    out << kPrefixes;
    for (const char* each : kPlugins) {
        out << uri(each) << "\n    a lv2:Plugin ;\n    lv2:binary " << uri(plugin)
            << " ;\n    rdfs:seeAlso <kerrow.ttl> , <presets.ttl> .\n\n";
    }
    out << uri(kUiUri) << "\n    a ui:X11UI ;\n    ui:binary " << uri(editor)
        << " ;\n    rdfs:seeAlso <kerrow.ttl> .\n";
    // Each preset is announced with its type and the plug-ins it applies to, so a host can list it
    // for either one before it opens presets.ttl for the values.
    for (const auto& preset : kerrow::program::presets()) {
        out << "\n"
            << presetUri(preset.name) << "\n    a pset:Preset ;\n    lv2:appliesTo "
            << uri(kPluginUri) << " , " << uri(kStereoPluginUri)
            << " ;\n    rdfs:seeAlso <presets.ttl> .\n";
    }
}

// Writes one port as a blank node and stops right after its closing bracket. The caller supplies
// what follows, a comma before another port or the final full stop.
void writeAudioPort(std::ostream& out, uint32_t index, bool input, const std::string& symbol,
                    const std::string& name, const std::string& group, const char* channel) {
    out << "[\n        a " << (input ? "lv2:InputPort" : "lv2:OutputPort")
        << " , lv2:AudioPort ;\n        lv2:index " << index << " ;\n        lv2:symbol \""
        << symbol << "\" ;\n        lv2:name \"" << name << "\"";
    // An empty group is how the mono plug-in asks for none; the channel designation is then left
    // out too, whatever was passed.
    if (!group.empty()) {
        out << " ;\n        pg:group " << group << " ;\n        lv2:designation " << channel;
    }
    out << "\n    ]";
}

// The index is a parameter because port.index() does not fit the last three ports. In the stereo
// plug-in it would put Antialias, with id 8, at kFirstChainPort + 8, which is the right input.
void writeChainPort(std::ostream& out, const ChainPort& port, uint32_t index) {
    out << "[\n        a " << (port.output ? "lv2:OutputPort" : "lv2:InputPort")
        << " , lv2:ControlPort ;\n        lv2:index " << index << " ;\n        lv2:symbol \""
        << port.symbol << "\" ;\n        lv2:name \"" << port.name << "\" ;\n        lv2:default "
        << decimal(port.fallback) << " ;\n        lv2:minimum " << decimal(port.minimum)
        << " ;\n        lv2:maximum " << decimal(port.maximum) << " ;\n";
    // From here to the unit, each optional property ends with its own semicolon, so any of them
    // can be absent. The comment comes last and closes the node without one.
    if (port.toggled) {
        out << "        lv2:portProperty lv2:toggled ;\n";
    }
    if (port.id == ChainPortId::Oversample) {
        out << "        lv2:portProperty lv2:integer , lv2:enumeration ;\n";
        // Yields 1, 2, 4, 8 and 16, labelled "1x" to "16x", the same factors oversamplingFactor
        // can return. A change to one has to be made in the other, and in the port's maximum.
        for (int factor = 1; factor <= 16; factor *= 2) {
            out << "        lv2:scalePoint [\n            rdfs:label \"" << factor
                << "x\" ;\n            rdf:value " << factor << ".0\n        ] ;\n";
        }
    }
    if (port.id == ChainPortId::Latency) {
        out << "        lv2:portProperty lv2:integer , lv2:reportsLatency ;\n"
               "        lv2:designation lv2:latency ;\n";
    }
    if (port.id == ChainPortId::Enabled) {
        out << "        lv2:designation lv2:enabled ;\n";
    }
    // The unit is the local part of a term, so "db" becomes units:db. Null means no unit, and must
    // not reach the stream.
    if (port.unit != nullptr) {
        out << "        units:unit units:" << port.unit << " ;\n";
    }
    // The text lands between plain double quotes, so the comments in the tables must hold no
    // double quote, backslash or line break.
    out << "        rdfs:comment \"" << port.comment << "\"\n    ]";
}

// One plug-in: mono, or stereo with a port group for each side and a module per channel.
void writePluginOf(std::ostream& out, const char* plugin, int channels, const std::string& volt) {
    const bool stereo = channels == 2;
    // Group URIs grow from the plug-in's own, so they are distinct for each plug-in. In mono they
    // stay empty, which writeAudioPort takes as no group.
    const std::string inGroup = stereo ? uri(std::string(plugin) + "#in") : "";
    const std::string outGroup = stereo ? uri(std::string(plugin) + "#out") : "";
    // The groups are subjects of their own and have to be finished before the plug-in's statement
    // starts, as that one runs on without a full stop to the end of this function.
    if (stereo) {
        out << inGroup
            << "\n    a pg:StereoGroup , pg:InputGroup ;\n    lv2:symbol \"in\" ;\n"
               "    rdfs:label \"In\" .\n\n"
            << outGroup
            << "\n    a pg:StereoGroup , pg:OutputGroup ;\n    lv2:symbol \"out\" ;\n"
               "    rdfs:label \"Out\" ;\n    pg:source "
            << inGroup << " .\n\n";
    }
    // Opens a single turtle statement whose last predicate is lv2:port. Every port after it is an
    // object in that one comma-separated list.
    out << uri(plugin) << "\n    a lv2:Plugin , lv2:WaveshaperPlugin ;\n"
        << "    doap:name \"" << (stereo ? "Kerrow Stereo" : "Kerrow") << "\" ;\n"
        << "    lv2:project " << uri(kProjectUri) << " ;\n"
        << "    doap:license " << uri(kLicense) << " ;\n"
        << "    lv2:minorVersion " << KERROW_LV2_MINOR_VERSION << " ;\n"
        << "    lv2:microVersion " << KERROW_LV2_MICRO_VERSION << " ;\n"
        << "    rdfs:comment \"A wave shaper: every sample bent through an eleven-point transfer "
           "curve over -5..+5 V, where a sample of 1.0 stands for 10 V. The curve's points are "
           "control ports in volts; around the curve, input and output gain, a dry/wet mix and "
           "a DC block, anti-aliasing and oversampling, as the kerrow command line runs them."
        << (stereo ? " Both channels go through the same curve, each on its own." : "") << "\" ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable , urid:map , work:schedule , opts:options ;\n"
        << "    lv2:extensionData state:interface , work:interface ;\n"
        << "    ui:ui " << uri(kUiUri) << " ;\n"
        << "    lv2:port ";
    // The symbols differ between the two plug-ins, "in" against "in_l". Hosts know a port by its
    // symbol, so renaming one breaks what they have saved.
    writeAudioPort(out, kAudioInPort, true, stereo ? "in_l" : "in", stereo ? "In left" : "In",
                   inGroup, "pg:left");
    out << " , ";
    writeAudioPort(out, kAudioOutPort, false, stereo ? "out_l" : "out", stereo ? "Out left" : "Out",
                   outGroup, "pg:left");
    // These ports bring their separator with them, and take the unit defined in writePlugin rather
    // than a term of the units vocabulary.
    for (const CurvePort& port : curvePorts()) {
        out << " , [\n        a lv2:InputPort , lv2:ControlPort ;\n        lv2:index " << port.index
            << " ;\n        lv2:symbol \"" << port.symbol() << "\" ;\n        lv2:name \""
            << portName(port) << "\" ;\n        lv2:default " << decimal(port.fallback)
            << " ;\n        lv2:minimum " << decimal(port.minimum) << " ;\n        lv2:maximum "
            << decimal(port.maximum) << " ;\n        units:unit " << volt
            << " ;\n        rdfs:comment \"" << (port.isX ? "Input" : "Output")
            << " voltage of point " << port.point
            << ". The curve reaches the shaper as text with one decimal, as the editor "
               "writes it: the value is rounded to a tenth of a volt.\"\n    ]";
    }
    for (const ChainPort& port : chainPorts()) {
        out << " , ";
        writeChainPort(out, port, port.index());
    }
    // The right channel sits between the chain's ports and the last three, in step with the
    // indices: kFirstChainPort + 8 and + 9.
    if (stereo) {
        out << " , ";
        writeAudioPort(out, kAudioInRightPort, true, "in_r", "In right", inGroup, "pg:right");
        out << " , ";
        writeAudioPort(out, kAudioOutRightPort, false, "out_r", "Out right", outGroup, "pg:right");
    }
    // The channel count decides where the last three ports go: from kFirstChainPort + 8 in mono,
    // and from kFirstChainPort + 10 in stereo, past the right channel.
    const auto plugChannels = static_cast<uint32_t>(channels);
    out << " , ";
    writeChainPort(out, antialiasPort(), antialiasPortIndex(plugChannels));
    out << " , ";
    writeChainPort(out, oversamplePort(), oversamplePortIndex(plugChannels));
    out << " , ";
    writeChainPort(out, latencyPort(), latencyPortIndex(plugChannels));
    out << " .\n\n";
}

// Writes what the two plug-ins share, the unit, project, curve parameter and editor, once each,
// and the plug-ins between them. The unit's URI is built on the mono plug-in's but serves both.
void writePlugin(std::ostream& out) {
    const std::string volt = uri(std::string(kPluginUri) + "#volt");
    out << kPrefixes;
    out << volt << "\n    a units:Unit ;\n    rdfs:label \"volts\" ;\n    units:symbol \"V\" ;\n"
        << "    units:render \"%.1f V\" .\n\n";
    out << uri(kProjectUri) << "\n    a doap:Project ;\n    doap:name \"Kerrow\" ;\n"
        << "    doap:shortdesc \"A wave shaper with an eleven-point transfer curve\" ;\n"
        << "    doap:license " << uri(kLicense) << " ;\n"
        << "    doap:maintainer [\n        a foaf:Person ;\n        foaf:name \"" << kMaintainerName
        << "\" ;\n        foaf:mbox <mailto:" << kMaintainerMail << ">\n    ] .\n\n";
    // The key the state and the presets keep the curve text under.
    out << uri(kCurveStateUri) << "\n    a lv2:Parameter ;\n    rdfs:label \"curve\" ;\n"
        << "    rdfs:comment \"The curve as text: eleven (X,Y) points in volts, one decimal "
           "each.\" ;\n    rdfs:range atom:String .\n\n";
    writePluginOf(out, kPluginUri, 1, volt);
    writePluginOf(out, kStereoPluginUri, 2, volt);
    out << uri(kUiUri) << "\n    a ui:X11UI ;\n"
        << "    lv2:optionalFeature ui:parent , ui:resize , ui:idleInterface ;\n"
        << "    lv2:extensionData ui:idleInterface .\n";
}

void writePresets(std::ostream& out) {
    out << kPrefixes;
    for (const auto& preset : kerrow::program::presets()) {
        // The port values and the state text below both come from these volts, so a host that
        // applies either one, or both, ends with the same curve.
        const CurveVolts volts = curveVolts(preset.text);
        out << presetUri(preset.name) << "\n    a pset:Preset ;\n    lv2:appliesTo "
            << uri(kPluginUri) << " , " << uri(kStereoPluginUri) << " ;\n    rdfs:label \""
            << preset.name << "\" ;\n    lv2:port ";
        // Value i belongs to curve port i, so the two arrays must keep one order. Only the curve's
        // ports are listed: a preset says nothing of gain, mix or the other chain ports.
        for (std::size_t i = 0; i < kCurvePortCount; ++i) {
            out << (i == 0 ? "" : " , ") << "[\n        lv2:symbol \"" << curvePorts()[i].symbol()
                << "\" ;\n        pset:value " << decimal(volts[i]) << "\n    ]";
        }
        out << " ;\n    state:state [\n        " << uri(kCurveStateUri) << " \"" << curveText(volts)
            << "\"\n    ] .\n\n";
    }
}

// The writer is a plain function pointer, so a lambda passed here cannot capture anything.
bool writeFile(const std::string& path, void (*write)(std::ostream&)) {
    std::ofstream out(path);
    write(out);
    // Closing before the check flushes the buffer, so a full disk shows up as a failure too. A
    // file that never opened also leaves the stream failed, and the one test covers both.
    out.close();
    if (!out) {
        std::cerr << "cannot write " << path << '\n';
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: " << argv[0] << " DIR PLUGIN_BINARY UI_BINARY\n";
        return 2;
    }
    const std::string dir = argv[1];
    // Static, so that the lambda below can use them without a capture; with one it would no longer
    // convert to writeFile's function pointer.
    static std::string plugin;
    static std::string editor;
    plugin = argv[2];
    editor = argv[3];
    // Stops at the first file that fails, leaving the later ones unwritten. The directory must
    // exist already, since opening a file does not create it.
    const bool ok = writeFile(dir + "/manifest.ttl",
                              [](std::ostream& out) { writeManifest(out, plugin, editor); }) &&
                    writeFile(dir + "/kerrow.ttl", writePlugin) &&
                    writeFile(dir + "/presets.ttl", writePresets);
    return ok ? 0 : 1;
}
