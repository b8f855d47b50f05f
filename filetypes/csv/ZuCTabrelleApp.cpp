#include "ZuCTabrelleApp.h"

#include "ZuCCsvFileAccessObject.h"

namespace {

const ZuTFileTypePluginInfo kTabrelle = {
    // {8710E7D0-65C8-11D3-BA42-0060977727D8}
    {0x8710E7D0, 0x65C8, 0x11D3, {0xBA, 0x42, 0x00, 0x60, 0x97, 0x77, 0x27, 0xD8}},
    "CommaSeparatedValue.ReferenceDataFileType",
    // {3A610D70-65E6-11D3-BA42-0060977727D8}
    {0x3A610D70, 0x65E6, 0x11D3, {0xBA, 0x42, 0x00, 0x60, 0x97, 0x77, 0x27, 0xD8}},
    "csv",
    "Comma Separated Value (*.csv)|*.csv|",
    "EXCEL Comma Separated Value",
    4,
};

ZuCTabrelleApp theApp;

} // namespace

ZuCTabrelleApp::ZuCTabrelleApp() : ZuCFileTypeApp(kTabrelle) {}

std::unique_ptr<ZuCAbstractDataFileAccessObject> ZuCTabrelleApp::CreateAccessObject() {
    return std::make_unique<ZuCCsvFileAccessObject>();
}

ZuCFileTypeApp& ZuGetFileTypeApp() {
    return theApp;
}
