// The Windows module as a VST3 host first meets it, before any framework is involved: loaded from
// its bundle with LoadLibrary, its three entry points, the factory's description of itself and of
// its two classes, and the version resource that Explorer and installers show.
#include "HostCheck.h"

#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// The VST3 SDK header raises these warnings under GCC-like compilers, so they are switched off
// just around its include.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor", "-Wshadow", "-Wzero-as-null-pointer-constant")
#include <pluginterfaces/base/ipluginbase.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <iostream>
#include <vector>

namespace
{
// Looks up one string field under the block for the given language and code page. The key uses
// four hex digits each, e.g. language 0x0409 and code page 0x04b0 give "\StringFileInfo\040904b0\"
// followed by the field name. It returns an empty string when the query fails or yields no value,
// so a missing field shows up as a failed comparison.
juce::String versionString (const std::vector<char>& info, WORD language, WORD codePage, const char* name)
{
    const auto key = juce::String::formatted ("\\StringFileInfo\\%04x%04x\\", language, codePage) + name;
    wchar_t* value = nullptr;
    UINT length = 0;
    // VerQueryValueW points `value` into the `info` buffer, so `info` must outlive this call. The
    // text is turned into a juce::String before returning.
    if (VerQueryValueW (info.data(), key.toWideCharPointer(), (void**) &value, &length) == 0 || value == nullptr)
        return {};
    return juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) value));
}

void checkVersionResource (const juce::File& module)
{
    const auto* path = module.getFullPathName().toWideCharPointer();
    DWORD ignored = 0;
    // GetFileVersionInfoSizeW returns 0 when the file has no version resource. The early return
    // after the check keeps the queries off an empty buffer.
    const auto size = GetFileVersionInfoSizeW (path, &ignored);
    std::vector<char> info (size);
    check (size > 0 && GetFileVersionInfoW (path, 0, size, info.data()) != 0, "the module carries a version resource");
    if (size == 0)
        return;

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    check (VerQueryValueW (info.data(), L"\\", (void**) &fixed, &length) != 0 && fixed != nullptr
               && fixed->dwFileVersionMS == ((1u << 16) | 0u) && fixed->dwFileVersionLS == ((3u << 16) | 0u),
           "fixed file version 1.0.3.0");

    // The Translation value is an array of language and code-page pairs. Only the first pair is
    // used to build the string keys.
    struct Translation { WORD language, codePage; }* translation = nullptr;
    if (VerQueryValueW (info.data(), L"\\VarFileInfo\\Translation", (void**) &translation, &length) == 0 || translation == nullptr)
    {
        check (false, "the version resource names its language");
        return;
    }

    const struct { const char* name; const char* expected; } fields[] = {
        { "CompanyName", "Orvel Audio" },
        { "FileDescription", "ZD-9" },
        { "ProductName", "ZD-9" },
        { "FileVersion", "1.0.3" },
        { "ProductVersion", "1.0.3" },
    };
    for (const auto& field : fields)
    {
        const auto value = versionString (info, translation->language, translation->codePage, field.name);
        check (value == field.expected, juce::String (field.name) + " \"" + value + "\"");
    }
}

// Checks the factory's self-description, the class count, each class's basic and extended info,
// and that the categories form one audio component and one edit controller. The IPluginFactory2
// reference from queryInterface is released at the end, while the caller keeps and releases
// `factory` itself.
void checkFactory (Steinberg::IPluginFactory& factory)
{
    Steinberg::PFactoryInfo info {};
    check (factory.getFactoryInfo (&info) == Steinberg::kResultOk, "the factory describes itself");
    check (juce::String (info.vendor) == "Orvel Audio", "factory vendor \"" + juce::String (info.vendor) + "\"");
    check ((info.flags & Steinberg::PFactoryInfo::kUnicode) != 0, "the factory speaks Unicode (flags " + juce::String (info.flags) + ")");

    Steinberg::IPluginFactory2* factory2 = nullptr;
    factory.queryInterface (Steinberg::IPluginFactory2::iid, (void**) &factory2);
    check (factory2 != nullptr, "the factory gives the extended class information");

    const auto count = factory.countClasses();
    check (count == 2, "two classes: " + juce::String (count));

    juce::StringArray categories;
    for (Steinberg::int32 i = 0; i < count; ++i)
    {
        Steinberg::PClassInfo classInfo {};
        // A class whose info can't be fetched is reported and skipped. Its category is then
        // missing, so the category check below fails too.
        if (factory.getClassInfo (i, &classInfo) != Steinberg::kResultOk)
        {
            check (false, "class " + juce::String (i) + " described");
            continue;
        }
        categories.add (classInfo.category);
        std::cout << "  class " << i << ": '" << classInfo.category << "' '" << classInfo.name << "'\n";
        check (juce::String (classInfo.name) == "ZD-9", "class " + juce::String (i) + " is named ZD-9");

        Steinberg::PClassInfo2 extended {};
        // Extended info is only compared when IPluginFactory2 was obtained; without it, only the
        // earlier check reports the gap.
        if (factory2 != nullptr && factory2->getClassInfo2 (i, &extended) == Steinberg::kResultOk)
        {
            std::cout << "    " << extended.vendor << " " << extended.version << " [" << extended.subCategories << "] "
                      << extended.sdkVersion << "\n";
            check (juce::String (extended.subCategories) == "Fx|Restoration" && juce::String (extended.vendor) == "Orvel Audio"
                       && juce::String (extended.version) == "1.0.3",
                   "class " + juce::String (i) + ": sub-category, vendor and version");
        }
    }
    // Sorting makes the comparison independent of which index holds which class.
    categories.sort (false);
    check (categories == juce::StringArray ("Audio Module Class", "Component Controller Class"),
           "an audio component and an edit controller");

    if (factory2 != nullptr)
        factory2->release();
}
} // namespace

// Loads the module, runs InitDll, checks and releases the factory, runs ExitDll, then unloads it.
// Each failure is reported and the steps that depend on it are skipped. The version resource is
// read from the file afterwards, with the module no longer loaded.
void runWindowsModuleChecks (const juce::File& module)
{
    std::cout << "Windows module " << module.getFullPathName() << "\n";
    const auto dll = LoadLibraryW (module.getFullPathName().toWideCharPointer());
    check (dll != nullptr, "LoadLibrary loads the module from its bundle");
    if (dll == nullptr)
        return;

    using EntryPoint = bool (*)();
    using FactoryEntry = Steinberg::IPluginFactory* (PLUGIN_API*)();
    // GetProcAddress returns a generic procedure pointer, so it is cast through void* to each
    // entry point's own type.
    const auto initDll = (EntryPoint) (void*) GetProcAddress (dll, "InitDll");
    const auto exitDll = (EntryPoint) (void*) GetProcAddress (dll, "ExitDll");
    const auto getFactory = (FactoryEntry) (void*) GetProcAddress (dll, "GetPluginFactory");
    check (initDll != nullptr && exitDll != nullptr && getFactory != nullptr, "exports InitDll, ExitDll and GetPluginFactory");

    if (initDll != nullptr && exitDll != nullptr && getFactory != nullptr)
    {
        // InitDll runs before the factory is requested, and ExitDll runs after the factory is
        // released, pairing them as a host does. ExitDll is still called when InitDll returned
        // false.
        check (initDll(), "InitDll returns true");
        if (auto* factory = getFactory())
        {
            checkFactory (*factory);
            factory->release();
        }
        else
        {
            check (false, "GetPluginFactory returns a factory");
        }
        check (exitDll(), "ExitDll returns true");
    }
    // The module is unloaded only after ExitDll, so no factory code runs once it is gone.
    FreeLibrary (dll);

    checkVersionResource (module);
}
