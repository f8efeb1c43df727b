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
    <name>BandwidthPrefWidget</name>
    <message>
        <source>Transfer speeds depend on server settings and your network connectivity.  The settings below allow you to limit transfer rates.</source>
        <translation>Die Übertragungsgeschwindigkeit hängt von den Servereinstellungen und Ihrer Netzwerkverbindung ab.  Mit den folgenden Einstellungen können Sie die Übertragungsraten begrenzen.</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Herunterladen</translation>
    </message>
    <message>
        <source>&amp;Limit to:</source>
        <translation>&amp;Begrenzen auf:</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>Hochladen</translation>
    </message>
    <message>
        <source>Li&amp;mit to:</source>
        <translation>Be&amp;grenzen auf:</translation>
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
    <name>GeneralPrefWidget</name>
    <message>
        <source>&amp;Automatically launch Brenmar Skylet when Windows starts</source>
        <translation>Brenmar Skylet &amp;automatisch starten, wenn Windows startet</translation>
    </message>
    <message>
        <source>Transfers Window</source>
        <translation>Übertragungsfenster</translation>
    </message>
    <message>
        <source>&amp;Open Transfers window when a transfer is added</source>
        <translation>Übertragungsfenster ö&amp;ffnen, wenn eine Übertragung hinzugefügt wird</translation>
    </message>
    <message>
        <source>&amp;Close Transfers window when all transfers are complete</source>
        <translation>Übertragungsfenster &amp;schließen, wenn alle Übertragungen abgeschlossen sind</translation>
    </message>
    <message>
        <source>&amp;Remove transfer list items:</source>
        <translation>&amp;Einträge der Übertragungsliste entfernen:</translation>
    </message>
    <message>
        <source>Manually</source>
        <translation>Manuell</translation>
    </message>
    <message>
        <source>Upon Successful Transfer</source>
        <translation>Nach erfolgreicher Übertragung</translation>
    </message>
    <message>
        <source>Queue</source>
        <translation>Warteschlange</translation>
    </message>
    <message>
        <source>&amp;Enable queuing</source>
        <translation>&amp;Warteschlange verwenden</translation>
    </message>
    <message>
        <source>&amp;Maximum concurrent transfers:</source>
        <translation>&amp;Maximale Anzahl gleichzeitiger Übertragungen:</translation>
    </message>
</context>
<context>
    <name>KestTransferInspectorWindow</name>
    <message>
        <source>Transfer Monitor</source>
        <translation>Übertragungsmonitor</translation>
    </message>
    <message>
        <source>Fixed</source>
        <translation>Fest</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Hoch</translation>
    </message>
    <message>
        <source>Fair</source>
        <translation>Ausgewogen</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Niedrig</translation>
    </message>
</context>
<context>
    <name>NetworkPrefWidget</name>
    <message>
        <source>Configure how Brenmar Skylet connects to the Internet.</source>
        <translation>Legen Sie fest, wie Brenmar Skylet sich mit dem Internet verbindet.</translation>
    </message>
    <message>
        <source>HTTP Proxy</source>
        <translation>HTTP-Proxy</translation>
    </message>
    <message>
        <source>&amp;Obtain proxy configuration from</source>
        <translation>Proxy-Einstellungen &amp;beziehen von</translation>
    </message>
    <message>
        <source>System</source>
        <translation>System</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Manuell</translation>
    </message>
    <message>
        <source>Use &amp;HTTP Fallback Proxy</source>
        <translation>&amp;HTTP-Ausweichproxy verwenden</translation>
    </message>
    <message>
        <source>&amp;Username:</source>
        <translation>Ben&amp;utzername:</translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation>&amp;Passwort:</translation>
    </message>
    <message>
        <source>&amp;Address:</source>
        <translation>&amp;Adresse:</translation>
    </message>
    <message>
        <source>Por&amp;t:</source>
        <translation>Por&amp;t:</translation>
    </message>
    <message>
        <source>KEST Proxy</source>
        <translation>KEST-Proxy</translation>
    </message>
    <message>
        <source>Use &amp;KEST Proxy (DNAT)</source>
        <translation>&amp;KEST-Proxy verwenden (DNAT)</translation>
    </message>
    <message>
        <source>&amp;Secure (DNATS)</source>
        <translation>&amp;Sicher (DNATS)</translation>
    </message>
    <message>
        <source>User&amp;name:</source>
        <translation>Benutzer&amp;name:</translation>
    </message>
    <message>
        <source>Pass&amp;word:</source>
        <translation>Pass&amp;wort:</translation>
    </message>
    <message>
        <source>A&amp;ddress:</source>
        <translation>A&amp;dresse:</translation>
    </message>
    <message>
        <source>Po&amp;rt:</source>
        <translation>Po&amp;rt:</translation>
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
    <name>PreferencesWindow</name>
    <message>
        <source>Preferences - Brenmar Skylet</source>
        <translation>Einstellungen - Brenmar Skylet</translation>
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
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Transfers</source>
        <translation>Übertragungen</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>Netzwerk</translation>
    </message>
    <message>
        <source>Bandwidth</source>
        <translation>Bandbreite</translation>
    </message>
    <message>
        <source>Security</source>
        <translation>Sicherheit</translation>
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
    <name>SecurityPrefWidget</name>
    <message>
        <source>&amp;Trusted Hosts</source>
        <translation>&amp;Vertrauenswürdige Hosts</translation>
    </message>
    <message>
        <source>Trusted &amp;hosts are hosts to which you have granted permission to always allow transfers.  If any attempt is made to start a transfer with a host that is not on this list, you will be given the option to allow or deny the transfer.</source>
        <translation>Vertrauenswürdige &amp;Hosts sind Hosts, für die Sie Übertragungen immer erlaubt haben.  Soll eine Übertragung mit einem Host beginnen, der nicht in dieser Liste steht, können Sie die Übertragung erlauben oder ablehnen.</translation>
    </message>
    <message>
        <source>Addr&amp;ess:</source>
        <translation>Adr&amp;esse:</translation>
    </message>
    <message>
        <source>&amp;Add</source>
        <translation>Hin&amp;zufügen</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>Entfe&amp;rnen</translation>
    </message>
    <message>
        <source>Re&amp;move All</source>
        <translation>&amp;Alle entfernen</translation>
    </message>
    <message>
        <source>Re&amp;stricted Hosts</source>
        <translation>Ein&amp;geschränkte Hosts</translation>
    </message>
    <message>
        <source>Restricted &amp;hosts are hosts for which you have enabled enhanced security.  If any attempt is made to start a transfer with a host that is on this list, you will be presented with a warning before it can proceed.</source>
        <translation>Eingeschränkte &amp;Hosts sind Hosts, für die Sie erhöhte Sicherheit eingeschaltet haben.  Soll eine Übertragung mit einem Host dieser Liste beginnen, erhalten Sie eine Warnung, bevor sie fortfahren kann.</translation>
    </message>
    <message>
        <source>&amp;Passwords</source>
        <translation>&amp;Kennwörter</translation>
    </message>
    <message>
        <source>Login information has been saved for the following &amp;hosts:</source>
        <translation>Für die folgenden &amp;Hosts wurden Anmeldedaten gespeichert:</translation>
    </message>
    <message>
        <source>&amp;Content Protection</source>
        <translation>&amp;Inhaltsschutz</translation>
    </message>
    <message>
        <source>Content protection allows you to leave files encrypted on servers to which they have been uploaded.  Enter a list of hosts for which you want to enable this functionality.</source>
        <translation>Mit dem Inhaltsschutz bleiben Dateien auf den Servern, auf die sie hochgeladen wurden, verschlüsselt.  Geben Sie die Hosts an, für die Sie diese Funktion einschalten möchten.</translation>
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
    <name>Skylet::NetworkPrefWidget</name>
    <message>
        <source>HTTP Port is empty. Valid range is 0 to 65535. Value will be set to 0.
</source>
        <translation>HTTP-Port ist leer. Gültiger Bereich ist 0 bis 65535. Der Wert wird auf 0 gesetzt.
</translation>
    </message>
    <message>
        <source>HTTP Port is invalid. Valid range is 0 to 65535. Value will be set to 0.
</source>
        <translation>HTTP-Port ist ungültig. Gültiger Bereich ist 0 bis 65535. Der Wert wird auf 0 gesetzt.
</translation>
    </message>
    <message>
        <source>KEST Port is empty. Valid range is 0 to 65535. Value will be set to 0.
</source>
        <translation>KEST-Port ist leer. Gültiger Bereich ist 0 bis 65535. Der Wert wird auf 0 gesetzt.
</translation>
    </message>
    <message>
        <source>KEST Port is invalid. Valid range is 0 to 65535. Value will be set to 0.
</source>
        <translation>KEST-Port ist ungültig. Gültiger Bereich ist 0 bis 65535. Der Wert wird auf 0 gesetzt.
</translation>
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
    <name>Skylet::PreferencesWindow</name>
    <message>
        <source>Network preferences contains errors. 
</source>
        <translation>Die Netzwerkeinstellungen enthalten Fehler. 
</translation>
    </message>
    <message>
        <source>
Do you want to continue?</source>
        <translation>
Möchten Sie fortfahren?</translation>
    </message>
</context>
<context>
    <name>Skylet::SecurityPrefWidget</name>
    <message>
        <source>Are you sure you want to remove all trusted hosts?</source>
        <translation>Möchten Sie wirklich alle vertrauenswürdigen Hosts entfernen?</translation>
    </message>
    <message>
        <source>Are you sure you want to remove the selected host?</source>
        <translation>Möchten Sie den ausgewählten Host wirklich entfernen?</translation>
    </message>
    <message>
        <source>Are you sure you want to remove all restricted hosts?</source>
        <translation>Möchten Sie wirklich alle eingeschränkten Hosts entfernen?</translation>
    </message>
    <message>
        <source>Are you sure you want to remove the selected credential?</source>
        <translation>Möchten Sie die ausgewählten Anmeldedaten wirklich entfernen?</translation>
    </message>
    <message>
        <source>Are you sure you want to remove all credentials?</source>
        <translation>Möchten Sie wirklich alle Anmeldedaten entfernen?</translation>
    </message>
    <message>
        <source>Are you sure you want to remove all hosts?</source>
        <translation>Möchten Sie wirklich alle Hosts entfernen?</translation>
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
    <message>
        <source>You have active transfers.  Are you sure you want to quit?</source>
        <translation>Es laufen noch Übertragungen.  Wollen Sie wirklich beenden?</translation>
    </message>
</context>
<context>
    <name>Skylet::Transfer</name>
    <message>
        <source>Authentication failed.  Host is empty.</source>
        <translation>Anmeldung fehlgeschlagen.  Der Host ist leer.</translation>
    </message>
    <message>
        <source>User is empty.</source>
        <translation>Der Benutzer ist leer.</translation>
    </message>
    <message>
        <source>Path contains a line break</source>
        <translation>Der Pfad enthält einen Zeilenumbruch</translation>
    </message>
    <message>
        <source>Destination root not allowed. %2</source>
        <translation>Zielwurzel nicht erlaubt. %2</translation>
    </message>
    <message>
        <source>Source root not allowed. %2</source>
        <translation>Quellwurzel nicht erlaubt. %2</translation>
    </message>
    <message>
        <source>Source path not allowed: %1</source>
        <translation>Quellpfad nicht erlaubt: %1</translation>
    </message>
    <message>
        <source>Destination path not allowed: %1</source>
        <translation>Zielpfad nicht erlaubt: %1</translation>
    </message>
    <message>
        <source>Path begins with -</source>
        <translation>Der Pfad beginnt mit -</translation>
    </message>
</context>
<context>
    <name>Skylet::TransferManager</name>
    <message>
        <source>Transfer is Null.</source>
        <translation>Die Übertragung ist null.</translation>
    </message>
    <message>
        <source>Max authentication attempts reached.</source>
        <translation>Die maximale Anzahl an Anmeldeversuchen ist erreicht.</translation>
    </message>
    <message>
        <source>User canceled authentication stage.</source>
        <translation>Der Benutzer hat die Anmeldung abgebrochen.</translation>
    </message>
    <message>
        <source>Authentication failure.</source>
        <translation>Anmeldefehler.</translation>
    </message>
    <message>
        <source>Authentication failed.</source>
        <translation>Anmeldung fehlgeschlagen.</translation>
    </message>
</context>
<context>
    <name>Skylet::TransferStatusWidget</name>
    <message>
        <source>Start</source>
        <translation>Starten</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Fortsetzen</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Wiederholen</translation>
    </message>
    <message>
        <source>Show in Transfer Monitor</source>
        <translation>Im Übertragungsmonitor anzeigen</translation>
    </message>
    <message>
        <source>Open Containing Folder</source>
        <translation>Enthaltenden Ordner öffnen</translation>
    </message>
    <message>
        <source>Go to</source>
        <translation>Gehe zu</translation>
    </message>
    <message>
        <source>Retrying in</source>
        <translation>Neuer Versuch in</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Angehalten</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Queued</source>
        <translation>In der Warteschlange</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Verbindung wird hergestellt...</translation>
    </message>
    <message>
        <source>Measuring bandwidth...</source>
        <translation>Bandbreite wird gemessen...</translation>
    </message>
    <message>
        <source>Authenticating...</source>
        <translation>Anmeldung läuft...</translation>
    </message>
    <message>
        <source>Resuming...</source>
        <translation>Wird fortgesetzt...</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>Wird angehalten...</translation>
    </message>
    <message>
        <source>Decryption finished</source>
        <translation>Entschlüsselung abgeschlossen</translation>
    </message>
    <message>
        <source>Unlock encrypted files</source>
        <translation>Verschlüsselte Dateien entsperren</translation>
    </message>
    <message>
        <source>Decryption in progress...</source>
        <translation>Entschlüsselung läuft...</translation>
    </message>
    <message>
        <source>Transfer monitor is unavailable for this transfer, because no activity is occurring.</source>
        <translation>Der Übertragungsmonitor ist für diese Übertragung nicht verfügbar, weil gerade nichts übertragen wird.</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Herunterladen</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>Hochladen</translation>
    </message>
    <message>
        <source>remaining</source>
        <comment>seconds remaining</comment>
        <translation>verbleibend</translation>
    </message>
    <message>
        <source>elapsed</source>
        <comment>seconds elapsed</comment>
        <translation>vergangen</translation>
    </message>
</context>
<context>
    <name>TransferStatusWidget</name>
    <message>
        <source>Unlock encrypted files</source>
        <translation>Verschlüsselte Dateien entsperren</translation>
    </message>
</context>
<context>
    <name>TransfersPrefWidget</name>
    <message>
        <source>Downloads</source>
        <translation>Downloads</translation>
    </message>
    <message>
        <source>&amp;Save downloaded files to:</source>
        <translation>Heruntergeladene Dateien &amp;speichern in:</translation>
    </message>
    <message>
        <source>&amp;Browse</source>
        <translation>&amp;Durchsuchen</translation>
    </message>
    <message>
        <source>&amp;Always ask me where to save downloaded files.</source>
        <translation>Jedes Mal &amp;fragen, wo heruntergeladene Dateien gespeichert werden.</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Wiederholen</translation>
    </message>
    <message>
        <source>Automatically &amp;retry failed transfers</source>
        <translation>Fehlgeschlagene Übertragungen automatisch &amp;wiederholen</translation>
    </message>
    <message>
        <source>A&amp;ttempts:</source>
        <translation>&amp;Versuche:</translation>
    </message>
    <message>
        <source>ti&amp;me(s)</source>
        <translation>&amp;mal</translation>
    </message>
    <message>
        <source>&amp;Interval:</source>
        <translation>&amp;Intervall:</translation>
    </message>
    <message>
        <source>seconds</source>
        <translation>Sekunden</translation>
    </message>
    <message>
        <source>minutes</source>
        <translation>Minuten</translation>
    </message>
    <message>
        <source>hours</source>
        <translation>Stunden</translation>
    </message>
    <message>
        <source>The interval specifies an amount of time that will elapse between each attempt to retry a failed transfer.</source>
        <translation>Das Intervall gibt an, wie viel Zeit zwischen zwei Versuchen vergeht, eine fehlgeschlagene Übertragung zu wiederholen.</translation>
    </message>
    <message>
        <source>Logging</source>
        <translation>Protokollierung</translation>
    </message>
    <message>
        <source>&amp;Logging Level:</source>
        <translation>&amp;Protokollstufe:</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Debug</source>
        <translation>Debug</translation>
    </message>
    <message>
        <source>Trace</source>
        <translation>Trace</translation>
    </message>
</context>
<context>
    <name>TransfersWindow</name>
    <message>
        <source>Transfers - Brenmar Skylet</source>
        <translation>Übertragungen - Brenmar Skylet</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Clear List</source>
        <translation>Liste leeren</translation>
    </message>
</context>
</TS>
