<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>AuthenticationWindow</name>
    <message>
        <source>Authenticate - Brenmar Skylet</source>
        <translation>Anmelden - Brenmar Skylet</translation>
    </message>
    <message>
        <source>Login to:</source>
        <translation>Anmelden bei:</translation>
    </message>
    <message>
        <source>&amp;User Name:</source>
        <translation>&amp;Benutzername:</translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation>&amp;Passwort:</translation>
    </message>
    <message>
        <source>Password is too long. Maximum length is</source>
        <translation>Das Passwort ist zu lang. Die maximale Länge ist</translation>
    </message>
    <message>
        <source>&amp;Remember this password</source>
        <translation>Passwort &amp;merken</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>ConfirmationWindow</name>
    <message>
        <source>Confirm - Brenmar Skylet</source>
        <translation>Bestätigen - Brenmar Skylet</translation>
    </message>
    <message>
        <source>Use my choice for all connections with this host</source>
        <translation>Meine Wahl für alle Verbindungen mit diesem Host verwenden</translation>
    </message>
    <message>
        <source>Allow</source>
        <translation>Zulassen</translation>
    </message>
    <message>
        <source>Deny</source>
        <translation>Ablehnen</translation>
    </message>
</context>
<context>
    <name>PassphraseWindow</name>
    <message>
        <source>Protect Content - Brenmar Skylet</source>
        <translation>Inhalt schützen - Brenmar Skylet</translation>
    </message>
    <message>
        <source>Enter a passphrase to store files in an encrypted format on the server.</source>
        <translation>Geben Sie eine Passphrase ein, um die Dateien verschlüsselt auf dem Server zu speichern.</translation>
    </message>
    <message>
        <source>&amp;Passphrase:</source>
        <translation>&amp;Passphrase:</translation>
    </message>
    <message>
        <source>&amp;Confirm:</source>
        <translation>&amp;Bestätigen:</translation>
    </message>
    <message>
        <source>Passphrase confirmation does not match.</source>
        <translation>Die Bestätigung stimmt nicht mit der Passphrase überein.</translation>
    </message>
    <message>
        <source>&amp;Leave uploaded files unencrypted.</source>
        <translation>Hochgeladene Dateien &amp;unverschlüsselt lassen.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>QFileDialog</name>
    <message>
        <source>Choose Folder - Brenmar Skylet</source>
        <translation>Ordner wählen - Brenmar Skylet</translation>
    </message>
</context>
<context>
    <name>QMessageBox</name>
    <message>
        <source>Confirm - Brenmar Skylet</source>
        <translation>Bestätigen - Brenmar Skylet</translation>
    </message>
</context>
<context>
    <name>Skylet::AboutWindow</name>
    <message>
        <source>About - Brenmar Skylet</source>
        <translation>Über - Brenmar Skylet</translation>
    </message>
    <message>
        <source>Internal</source>
        <translation>Intern</translation>
    </message>
    <message>
        <source>Release</source>
        <translation>Ausgabe</translation>
    </message>
</context>
<context>
    <name>Skylet::AuthenticationWindow</name>
    <message>
        <source>Password is too long. Maximum length is %1.</source>
        <translation>Das Passwort ist zu lang. Die maximale Länge ist %1.</translation>
    </message>
</context>
<context>
    <name>Skylet::ConfirmationWindow</name>
    <message>
        <source>An attempt is being made to connect with </source>
        <translation>Es wird versucht, eine Verbindung herzustellen mit </translation>
    </message>
    <message>
        <source> [RESTRICTED]</source>
        <translation> [EINGESCHRÄNKT]</translation>
    </message>
    <message>
        <source>Do you want to allow this?</source>
        <translation>Möchten Sie das zulassen?</translation>
    </message>
</context>
<context>
    <name>Skylet::ContentProtectionHostsModel</name>
    <message>
        <source>Host</source>
        <translation>Host</translation>
    </message>
</context>
<context>
    <name>Skylet::HostsModel</name>
    <message>
        <source>Host</source>
        <translation>Host</translation>
    </message>
    <message>
        <source>Access</source>
        <translation>Zugriff</translation>
    </message>
</context>
<context>
    <name>Skylet::PassphraseWindow</name>
    <message>
        <source>Enter a passphrase to decrypt protected files as they are downloaded.</source>
        <translation>Geben Sie eine Passphrase ein, um geschützte Dateien beim Herunterladen zu entschlüsseln.</translation>
    </message>
    <message>
        <source>Enter a passphrase to store files in an encrypted format on the server.</source>
        <translation>Geben Sie eine Passphrase ein, um die Dateien verschlüsselt auf dem Server zu speichern.</translation>
    </message>
    <message>
        <source>A passphrase is required.</source>
        <translation>Eine Passphrase ist erforderlich.</translation>
    </message>
    <message>
        <source>Keep files encrypted</source>
        <translation>Dateien verschlüsselt lassen</translation>
    </message>
    <message>
        <source>Keep files unencrypted</source>
        <translation>Dateien unverschlüsselt lassen</translation>
    </message>
    <message>
        <source>Passphrase confirmation does not match.</source>
        <translation>Die Bestätigung stimmt nicht mit der Passphrase überein.</translation>
    </message>
    <message>
        <source>Passphrase is too long. Maximum length is %1.</source>
        <translation>Die Passphrase ist zu lang. Die maximale Länge ist %1.</translation>
    </message>
</context>
<context>
    <name>Skylet::PasswordsModel</name>
    <message>
        <source>Host</source>
        <translation>Host</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Benutzer</translation>
    </message>
</context>
<context>
    <name>Skylet::SkyletApplication</name>
    <message>
        <source>&amp;Preferences...</source>
        <translation>&amp;Einstellungen...</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>&amp;Über...</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Transfers</source>
        <translation>Über&amp;tragungen</translation>
    </message>
    <message>
        <source>&amp;Unlock encrypted files</source>
        <translation>Verschlüsselte Dateien ent&amp;sperren</translation>
    </message>
    <message>
        <source>&amp;Open log folder...</source>
        <translation>&amp;Protokollordner öffnen...</translation>
    </message>
</context>
<context>
    <name>Skylet::Transfer</name>
    <message>
        <source>Authentication failed.  Host is empty.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User is empty.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Path contains a line break</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Destination root not allowed. %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Source root not allowed. %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Source path not allowed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Destination path not allowed: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
