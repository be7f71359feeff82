<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>AboutDialog</name>
    <message>
        <source>About Vantorix</source>
        <translation>Über Vantorix</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Contributors</source>
        <translation>Mitwirkende</translation>
    </message>
    <message>
        <source>Funders</source>
        <translation>Förderer</translation>
    </message>
    <message>
        <source>Credits</source>
        <translation>Danksagungen</translation>
    </message>
    <message>
        <source>The next generation open source graphics plugin for N64 emulators.</source>
        <translation>Das quelloffene Grafik-Plugin der nächsten Generation für N64-Emulatoren.</translation>
    </message>
    <message>
        <source>Authors</source>
        <translation>Autoren</translation>
    </message>
    <message>
        <source>Developer</source>
        <translation>Entwickler</translation>
    </message>
    <message>
        <source>Beta tester</source>
        <translation>Betatester</translation>
    </message>
    <message>
        <source>GUI designer</source>
        <translation>Oberflächengestalter</translation>
    </message>
    <message>
        <source>... and more</source>
        <translation>... und weitere</translation>
    </message>
</context>
<context>
    <name>ConfigDialog</name>
    <message>
        <source>Vantorix Settings</source>
        <translation>Vantorix-Einstellungen</translation>
    </message>
    <message>
        <source>Vantorix Settings for </source>
        <translation>Vantorix-Einstellungen für </translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>Emulation</source>
        <translation>Emulation</translation>
    </message>
    <message>
        <source>Frame buffer</source>
        <translation>Bildspeicher</translation>
    </message>
    <message>
        <source>Texture enhancement</source>
        <translation>Texturverbesserung</translation>
    </message>
    <message>
        <source>OSD</source>
        <translation>OSD</translation>
    </message>
    <message>
        <source>On-screen display</source>
        <translation>Bildschirmanzeige</translation>
    </message>
    <message>
        <source>Debug</source>
        <translation>Fehlersuche</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation>Standardwerte</translation>
    </message>
    <message>
        <source>Overscan</source>
        <translation>Overscan</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Sprache:</translation>
    </message>
    <message>
        <source>Profile:</source>
        <translation>Profil:</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Enable VSync</source>
        <translation>VSync einschalten</translation>
    </message>
    <message>
        <source>Use per-game settings</source>
        <translation>Einstellungen je Spiel verwenden</translation>
    </message>
    <message>
        <source>Emulate frame buffer</source>
        <translation>Bildspeicher emulieren</translation>
    </message>
    <message>
        <source>Use texture pack</source>
        <translation>Texturpaket verwenden</translation>
    </message>
    <message>
        <source>Display FPS</source>
        <translation>FPS anzeigen</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>Eigene</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source> Hz</source>
        <translation> Hz</translation>
    </message>
</context>
</TS>
