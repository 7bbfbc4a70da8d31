#!/usr/bin/python3
"""Checks what Windows reads of Velmora.exe: the image header, the imports
from Common Controls, the resources and the bundle-type section.

usage: pe_identity_test.py <Velmora.exe> <icon.ico> <velmora.manifest>
"""
import struct
import sys
import unittest
import xml.etree.ElementTree as ET

import pefile

EXE, ICO, MANIFEST = sys.argv[1:4]

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
EN_US = 1033


def resources(pe):
    """{(type, id): (language, bytes)} of every resource."""
    found = {}
    for rtype in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for rid in rtype.directory.entries:
            for lang in rid.directory.entries:
                data = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
                key = (rtype.id, rid.id)
                assert key not in found, f"resource {key} in more than one language"
                found[key] = (lang.id, data)
    return found


class Identity(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(EXE)
        cls.res = resources(cls.pe)

    def test_image_header(self):
        fh, oh = self.pe.FILE_HEADER, self.pe.OPTIONAL_HEADER
        self.assertEqual(fh.Machine, 0x8664)  # AMD64
        self.assertEqual(oh.Magic, 0x20B)  # PE32+
        self.assertTrue(fh.Characteristics & 0x0002, "executable image")
        self.assertTrue(fh.Characteristics & 0x0020, "large address aware")
        self.assertFalse(fh.Characteristics & 0x2000, "not a DLL")
        self.assertFalse(fh.Characteristics & 0x0001, "relocations kept for dynamic base")
        self.assertEqual(oh.Subsystem, 2)  # Windows GUI
        self.assertEqual((oh.MajorSubsystemVersion, oh.MinorSubsystemVersion), (6, 0))
        self.assertEqual(oh.DllCharacteristics, 0x8160)
        self.assertEqual((oh.SizeOfStackReserve, oh.SizeOfStackCommit), (1 << 20, 4096))
        self.assertNotEqual(oh.AddressOfEntryPoint, 0)

    def test_no_exports(self):
        export = self.pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]]
        self.assertEqual((export.VirtualAddress, export.Size), (0, 0))

    def test_debug_record_names_the_pdb_file_only(self):
        codeview = [d for d in getattr(self.pe, "DIRECTORY_ENTRY_DEBUG", []) if d.struct.Type == 2]
        self.assertEqual(len(codeview), 1)
        self.assertEqual(codeview[0].entry.PdbFileName.rstrip(b"\0"), b"Velmora.pdb")

    def test_exactly_these_resources_all_in_us_english(self):
        self.assertEqual(sorted(self.res), [(RT_ICON, 1), (RT_GROUP_ICON, 32512), (RT_VERSION, 1), (RT_MANIFEST, 1)])
        for key, (lang, _) in self.res.items():
            self.assertEqual(lang, EN_US, key)

    def test_icon_is_the_window_icon_picture(self):
        _, image = self.res[(RT_ICON, 1)]
        self.assertEqual(len(image), 256648)
        header = struct.unpack("<IiiHHIIiiII", image[:40])
        self.assertEqual(header, (40, 256, 486, 1, 32, 0, 248832, 2834, 2834, 0, 0))
        # Rows are stored bottom row first: the top-left pixel's alpha is in
        # the last row's first BGRA quad.
        self.assertEqual(image[40 + 242 * 1024 + 3], 0)
        with open(ICO, "rb") as f:
            ico = f.read()
        reserved, kind, count = struct.unpack("<HHH", ico[:6])
        self.assertEqual((reserved, kind, count), (0, 1, 1))
        size, offset = struct.unpack("<II", ico[14:22])
        self.assertEqual(image, ico[offset:offset + size])

    def test_icon_group_points_to_the_one_icon(self):
        _, group = self.res[(RT_GROUP_ICON, 32512)]
        self.assertEqual(struct.unpack("<HHH", group[:6]), (0, 1, 1))
        self.assertEqual(struct.unpack("<BBBBHHIH", group[6:]), (0, 243, 0, 0, 1, 32, 256648, 1))

    def test_version_block(self):
        _, block = self.res[(RT_VERSION, 1)]
        self.assertEqual(len(block), 464)
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.Signature, fixed.StrucVersion), (0xFEEF04BD, 0x10000))
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0x10000, 0x20000))  # 1.0.2.0
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (0x10000, 0x20000))
        self.assertEqual((fixed.FileFlagsMask, fixed.FileFlags), (0x3F, 0))
        self.assertEqual((fixed.FileOS, fixed.FileType, fixed.FileSubtype), (0x40004, 1, 0))
        self.assertEqual((fixed.FileDateMS, fixed.FileDateLS), (0, 0))

        tables, translations = [], []
        for info in self.pe.FileInfo[0]:
            if info.Key == b"StringFileInfo":
                tables += info.StringTable
            elif info.Key == b"VarFileInfo":
                translations += [v.entry for v in info.Var]
        self.assertEqual([t.LangID for t in tables], [b"000004b0"])
        self.assertEqual(list(tables[0].entries.items()), [
            (b"FileVersion", b"1.0.1"),
            (b"ProductVersion", b"1.0.1"),
            (b"ProductName", b"Velmora"),
            (b"FileDescription", b"Velmora"),
            (b"CompanyName", b"velmora"),
        ])
        self.assertEqual(translations, [{b"Translation": "0x0000 0x04b0"}])

    def test_manifest_asks_for_common_controls_6_and_nothing_else(self):
        _, manifest = self.res[(RT_MANIFEST, 1)]
        self.assertEqual(len(manifest), 334)
        with open(MANIFEST, "rb") as f:
            self.assertEqual(manifest, f.read())
        ns = "{urn:schemas-microsoft-com:asm.v1}"
        root = ET.fromstring(manifest)
        self.assertEqual((root.tag, root.get("manifestVersion")), (ns + "assembly", "1.0"))
        self.assertEqual([child.tag for child in root], [ns + "dependency"])
        identities = root.findall(f"{ns}dependency/{ns}dependentAssembly/{ns}assemblyIdentity")
        self.assertEqual(len(identities), 1)
        self.assertEqual(identities[0].attrib, {
            "type": "win32",
            "name": "Microsoft.Windows.Common-Controls",
            "version": "6.0.0.0",
            "processorArchitecture": "*",
            "publicKeyToken": "6595b64144ccf1df",
            "language": "*",
        })

    def test_imports_the_task_dialog_and_window_subclassing_from_common_controls(self):
        # By name from comctl32.dll, which the manifest's dependency makes
        # version 6: the one that has the task dialog.
        by_name = {}
        for dll in getattr(self.pe, "DIRECTORY_ENTRY_IMPORT", []):
            names = by_name.setdefault(dll.dll.decode("ascii").lower(), set())
            names.update(entry.name.decode("ascii") for entry in dll.imports if entry.name)
        wanted = {"TaskDialogIndirect", "SetWindowSubclass", "RemoveWindowSubclass", "DefSubclassProc"}
        self.assertLessEqual(wanted, by_name.get("comctl32.dll", set()))
        for dll, names in by_name.items():
            if dll != "comctl32.dll":
                self.assertFalse(wanted & names, dll)

    def test_bundle_marker_section_holds_a_relocated_reference(self):
        sections = [s for s in self.pe.sections if s.Name.rstrip(b"\0") == b".kesbndl"]
        self.assertEqual(len(sections), 1)
        s = sections[0]
        self.assertEqual(s.Characteristics, 0xC0000040)  # initialised data, read, write
        self.assertEqual((s.Misc_VirtualSize, s.SizeOfRawData), (16, 512))
        relocated = {e.rva for block in self.pe.DIRECTORY_ENTRY_BASERELOC for e in block.entries if e.type == 10}
        self.assertIn(s.VirtualAddress, relocated, "the text's address is a 64-bit base relocation")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
